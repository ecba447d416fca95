/*
 * Splits one program message into headers and typed data by moving a single cursor, pos_, over the
 * bytes. After a header, ReadData takes the comma-separated data up to the next semicolon and
 * picks a reader by each datum's first byte. A reader returns a fault or nothing, and after a
 * fault the caller has to call SkipRestOfUnit before it looks for the next unit. IsQueryMessage
 * drives these same steps to find out whether a message holds a query.
 */
#include "instruments/message_parser.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <utility>

namespace corvload::scpi {

namespace {

// IEEE 488.2 white space: every byte up to space except LF, which never reaches the parser.
bool IsWhitespace(char c) { return static_cast<uchar>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void MessageParser::SkipWhitespace() {
  while (!AtEnd() && IsWhitespace(m_[pos_])) ++pos_;
}

QByteArray MessageParser::ReadHeader() {
  const qsizetype start = pos_;
  while (!AtEnd() && !IsWhitespace(m_[pos_]) && m_[pos_] != ';') ++pos_;
  return m_.mid(start, pos_ - start);
}

// Every datum is counted but only the first `keep` are stored, so a caller sees an excess from the
// count: with `keep` 1, "1,2,3" gives a count of 3 and one datum. On success the cursor rests on
// the semicolon or at the end.
std::optional<Fault> MessageParser::ReadData(std::size_t keep, std::vector<Datum>* data,
                                             std::size_t* count, QByteArray* written) {
  SkipWhitespace();
  const qsizetype start = pos_;
  *count = 0;
  while (!AtUnitEnd()) {
    Datum datum;
    convert_ = *count < keep;
    if (const std::optional<Fault> fault = ReadDatum(&datum)) return fault;
    if (++*count <= keep) data->push_back(std::move(datum));
    SkipWhitespace();
    if (AtUnitEnd()) break;
    if (m_[pos_] != ',') return kInvalidSeparator;
    ++pos_;
    SkipWhitespace();
    // A comma promises another datum, so "1," is a fault, while a unit with no data at all is not.
    if (AtUnitEnd()) return kSyntaxError;
  }
  if (written) *written = m_.mid(start, pos_ - start).trimmed();
  return std::nullopt;
}

// Stops on the semicolon, not past it, so the caller advances the same way after a good and a bad
// unit. A doubled quote closes and reopens the string, which leaves the scan inside it.
void MessageParser::SkipRestOfUnit() {
  char quote = 0;
  for (; !AtEnd(); ++pos_) {
    const char c = m_[pos_];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      return;
    }
  }
}

std::optional<Fault> MessageParser::ReadDatum(Datum* datum) {
  const char c = m_[pos_];
  if (c == '"' || c == '\'') return ReadString(datum);
  if (c == '#') return ReadHash(datum);
  if (c == '(') return ReadExpression(datum);
  if (IsDigit(c) || c == '+' || c == '-' || c == '.') return ReadDecimal(datum);
  if (IsAlpha(c)) {
    datum->type = Datum::Type::kCharacter;
    datum->text = ReadWhile([](char d) { return IsAlpha(d) || IsDigit(d) || d == '_'; });
    return std::nullopt;
  }
  return kSyntaxError;
}

template <typename Predicate>
qsizetype MessageParser::SkipWhile(Predicate accept) {
  const qsizetype start = pos_;
  while (!AtEnd() && accept(m_[pos_])) ++pos_;
  return pos_ - start;
}

template <typename Predicate>
QByteArray MessageParser::ReadWhile(Predicate accept) {
  const qsizetype start = pos_;
  return m_.mid(start, SkipWhile(accept)).toUpper();
}

// For "a""b" the search stops at the quote after a, finds another behind it, adds one and goes on,
// giving a"b. An unclosed string takes the cursor to the end of the message, so semicolons in it
// start no new unit.
std::optional<Fault> MessageParser::ReadString(Datum* datum) {
  const char quote = m_[pos_++];
  datum->type = Datum::Type::kString;
  for (;;) {
    const qsizetype close = m_.indexOf(quote, pos_);
    if (close < 0) {
      pos_ = m_.size();
      return kSyntaxError;
    }
    datum->text.append(QByteArrayView(m_).sliced(pos_, close - pos_));
    pos_ = close + 1;
    if (AtEnd() || m_[pos_] != quote) return std::nullopt;
    datum->text += quote;  // a doubled quote stands for itself
    ++pos_;
  }
}

std::optional<Fault> MessageParser::ReadDecimal(Datum* datum) {
  datum->type = Datum::Type::kDecimal;
  const qsizetype start = pos_;
  if (m_[pos_] == '+' || m_[pos_] == '-') ++pos_;
  qsizetype digits = SkipWhile(IsDigit);
  if (!AtEnd() && m_[pos_] == '.') {
    ++pos_;
    digits += SkipWhile(IsDigit);
  }
  if (digits == 0) return kSyntaxError;
  const qsizetype mantissaEnd = pos_;
  // An exponent, which white space may precede and follow, needs digits: "5 E" is a suffix.
  QByteArray spaced;  // the number without the white space around its exponent's E
  bool tiny = false;
  qsizetype p = Skip(pos_);
  if (p < m_.size() && (m_[p] == 'E' || m_[p] == 'e')) {
    const qsizetype e = p;
    p = Skip(p + 1);
    const qsizetype exponent = p;
    if (p < m_.size() && (m_[p] == '+' || m_[p] == '-')) ++p;
    if (p < m_.size() && IsDigit(m_[p])) {
      tiny = m_[exponent] == '-';
      pos_ = p;
      SkipWhile(IsDigit);
      if (e != mantissaEnd || exponent != e + 1) {
        spaced = m_.mid(start, mantissaEnd - start) + 'E' + m_.mid(exponent, pos_ - exponent);
      }
    }
  }
  const QByteArrayView number =
      spaced.isEmpty() ? QByteArrayView(m_).sliced(start, pos_ - start) : QByteArrayView(spaced);
  p = Skip(pos_);
  if (p < m_.size() && IsAlpha(m_[p])) {
    pos_ = p;
    datum->suffix = ReadWhile(IsAlpha);
  }
  if (!convert_) return std::nullopt;
  bool ok = false;
  datum->value = number.toDouble(&ok);
  // Beyond what a double holds: nearly zero, or an infinity that no range admits.
  if (!ok) {
    const double infinity = std::numeric_limits<double>::infinity();
    datum->value = tiny ? 0.0 : m_[start] == '-' ? -infinity : infinity;
  }
  return std::nullopt;
}

std::optional<Fault> MessageParser::ReadHash(Datum* datum) {
  ++pos_;
  if (AtEnd()) return kSyntaxError;
  const char kind = static_cast<char>(QChar::toUpper(static_cast<uchar>(m_[pos_])));
  const int base = kind == 'H' ? 16 : kind == 'Q' ? 8 : kind == 'B' ? 2 : 0;
  if (base != 0) {
    ++pos_;
    datum->type = Datum::Type::kNonDecimal;
    const qsizetype start = pos_;
    // Takes the whole run of letters and digits, so a digit outside the base, as in "#B12", fails
    // the conversion instead of being left over. An empty run or a value over 64 bits fails too.
    const qsizetype length = SkipWhile([](char d) { return IsAlpha(d) || IsDigit(d); });
    bool ok = false;
    datum->value =
        static_cast<double>(QByteArrayView(m_).sliced(start, length).toULongLong(&ok, base));
    return ok ? std::nullopt : std::optional<Fault>(kSyntaxError);
  }
  if (!IsDigit(kind)) return kSyntaxError;
  datum->type = Datum::Type::kBlock;
  const qsizetype width = kind - '0';
  ++pos_;
  if (width == 0) {
    pos_ = m_.size();
    return std::nullopt;
  }
  if (m_.size() - pos_ < width) return kSyntaxError;
  const QByteArray lengthDigits = m_.mid(pos_, width);
  // The conversion alone would accept a sign, as in "#2+5".
  const bool allDigits = std::all_of(lengthDigits.begin(), lengthDigits.end(), IsDigit);
  bool ok = false;
  const qlonglong length = lengthDigits.toLongLong(&ok);
  pos_ += width;
  // The length is compared with the bytes left after its digits, which keeps the cursor inside the
  // message: "#15hello" has exactly the 5 it asks for.
  if (!allDigits || !ok || length > m_.size() - pos_) return kSyntaxError;
  pos_ += static_cast<qsizetype>(length);
  return std::nullopt;
}

// Counts nested parentheses, so commas and semicolons between the outer pair belong to the datum;
// its text is not kept.
std::optional<Fault> MessageParser::ReadExpression(Datum* datum) {
  datum->type = Datum::Type::kExpression;
  int depth = 0;
  for (; !AtEnd(); ++pos_) {
    if (m_[pos_] == '(') ++depth;
    if (m_[pos_] == ')' && --depth == 0) {
      ++pos_;
      return std::nullopt;
    }
  }
  return kSyntaxError;
}

qsizetype MessageParser::Skip(qsizetype p) const {
  while (p < m_.size() && IsWhitespace(m_[p])) ++p;
  return p;
}

bool IsHeaderSyntax(const QString& spelled) {
  static const QRegularExpression re(
      QStringLiteral(R"(^(\*[A-Za-z]+|:?[A-Za-z][A-Za-z0-9_]*(:[A-Za-z][A-Za-z0-9_]*)*)\??$)"));
  return re.match(spelled).hasMatch();
}

bool IsQueryMessage(const QByteArray& message) {
  MessageParser parser(message);
  for (;;) {
    parser.SkipWhitespace();
    if (parser.AtEnd()) return false;
    if (parser.ReadHeader().endsWith('?')) return true;
    // The data are walked as the instrument walks them, keeping none.
    std::vector<Datum> none;
    std::size_t count = 0;
    // Data must be passed over before the next header is looked for: the semicolon and question
    // mark in TEXT "a;B?" are inside a string and make no query.
    if (parser.ReadData(0, &none, &count, nullptr)) parser.SkipRestOfUnit();
    if (parser.AtEnd()) return false;
    parser.Advance();  // past the semicolon
  }
}

}  // namespace corvload::scpi
