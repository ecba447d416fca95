#include "instruments/scpi_instrument.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace corvload {

namespace {

struct Fault {
  int number;
  const char* text;
};

// The SCPI error numbers and texts the instrument reports.
constexpr Fault kSyntaxError{-102, "Syntax error"};
constexpr Fault kInvalidSeparator{-103, "Invalid separator"};
constexpr Fault kDataTypeError{-104, "Data type error"};
constexpr Fault kParameterNotAllowed{-108, "Parameter not allowed"};
constexpr Fault kMissingParameter{-109, "Missing parameter"};
constexpr Fault kUndefinedHeader{-113, "Undefined header"};
constexpr Fault kInvalidSuffix{-131, "Invalid suffix"};
constexpr Fault kSuffixNotAllowed{-138, "Suffix not allowed"};
constexpr Fault kDataOutOfRange{-222, "Data out of range"};
constexpr Fault kIllegalParameterValue{-224, "Illegal parameter value"};
constexpr Fault kQueueOverflow{-350, "Queue overflow"};
constexpr Fault kQueryInterrupted{-410, "Query INTERRUPTED"};

// SCPI writes infinity as 9.9E37; it bounds a number that has no range of its own.
constexpr double kScpiInfinity = 9.9e37;

// Commands every instrument on the bus understands: the IEEE 488.2 common commands and the
// error queue query. *OPC is both a command and a query, so it is listed in both forms.
const char* const kBuiltInHeaders[] = {
    "*CLS <none>",  "*ESE <integer:0:255>", "*ESR? <none>", "*IDN? <none>",
    "*OPC <none>",  "*OPC? <none>",         "*RST <none>",  "*SRE <integer:0:255>",
    "*STB? <none>", "*TST? <none>",         "*WAI <none>",  "SYSTem:ERRor[:NEXT]? <none>"};

const QRegularExpression& HeaderSyntax() {
  static const QRegularExpression re(
      QStringLiteral(R"(^(\*[A-Za-z]+|:?[A-Za-z][A-Za-z0-9_]*(:[A-Za-z][A-Za-z0-9_]*)*)\??$)"));
  return re;
}

const QRegularExpression& Mnemonic() {
  static const QRegularExpression re(QStringLiteral(R"(\*?[A-Za-z][A-Za-z0-9_]*)"));
  return re;
}

// IEEE 488.2 white space: every byte up to space except LF, which never reaches the parser.
bool IsWhitespace(char c) { return static_cast<uchar>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// How many of `unit` one `suffix` stands for: the unit itself or the unit with a multiplier
// ("KHZ", "MV"). As SCPI has it, M is milli except before HZ and OHM, where it is mega.
std::optional<double> Multiplier(const QByteArray& suffix, const QByteArray& unit) {
  if (suffix == unit) return 1.0;
  if (unit.startsWith("DB") || !suffix.endsWith(unit)) return std::nullopt;
  const QByteArray prefix = suffix.chopped(unit.size());
  if (prefix == "M") return unit == "HZ" || unit == "OHM" ? 1e6 : 1e-3;
  static const struct {
    const char* prefix;
    double factor;
  } kPrefixes[] = {{"EX", 1e18}, {"PE", 1e15}, {"T", 1e12},  {"G", 1e9},   {"MA", 1e6}, {"K", 1e3},
                   {"U", 1e-6},  {"N", 1e-9},  {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18}};
  for (const auto& p : kPrefixes) {
    if (prefix == p.prefix) return p.factor;
  }
  return std::nullopt;
}

}  // namespace

// One element of a program message's data, as IEEE 488.2 classes them.
struct ScpiInstrument::Datum {
  enum class Type { kCharacter, kDecimal, kNonDecimal, kString, kBlock, kExpression };
  Type type = Type::kCharacter;
  QByteArray text;    // character data in upper case, or a string's content
  QByteArray suffix;  // the suffix of decimal data, in upper case
  double value = 0;
};

// Reads one program message (its terminator removed) unit by unit.
class ScpiInstrument::MessageParser {
 public:
  explicit MessageParser(const QByteArray& message) : m_(message) {}

  bool AtEnd() const { return pos_ >= m_.size(); }
  bool AtUnitEnd() const { return AtEnd() || m_[pos_] == ';'; }
  void SkipWhitespace() {
    while (!AtEnd() && IsWhitespace(m_[pos_])) ++pos_;
  }
  void Advance() { ++pos_; }

  QByteArray ReadHeader() {
    const qsizetype start = pos_;
    while (!AtEnd() && !IsWhitespace(m_[pos_]) && m_[pos_] != ';') ++pos_;
    return m_.mid(start, pos_ - start);
  }

  // Reads the data after a header: how many there are, the first `keep` of them, and, when
  // asked, their text as written. Keeping and converting only what a header can take bounds the
  // time and memory a long line needs.
  std::optional<Fault> ReadData(std::size_t keep, std::vector<Datum>* data, std::size_t* count,
                                QByteArray* written) {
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
      if (AtUnitEnd()) return kSyntaxError;
    }
    if (written) *written = m_.mid(start, pos_ - start).trimmed();
    return std::nullopt;
  }

  // After a malformed unit: on to the next semicolon that is not inside quotes.
  void SkipRestOfUnit() {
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

 private:
  std::optional<Fault> ReadDatum(Datum* datum) {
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
  qsizetype SkipWhile(Predicate accept) {
    const qsizetype start = pos_;
    while (!AtEnd() && accept(m_[pos_])) ++pos_;
    return pos_ - start;
  }

  template <typename Predicate>
  QByteArray ReadWhile(Predicate accept) {
    const qsizetype start = pos_;
    return m_.mid(start, SkipWhile(accept)).toUpper();
  }

  std::optional<Fault> ReadString(Datum* datum) {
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

  std::optional<Fault> ReadDecimal(Datum* datum) {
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

  // Non-decimal numbers (#H, #Q, #B) and arbitrary blocks (#0 to the end, #<n><length>).
  std::optional<Fault> ReadHash(Datum* datum) {
    ++pos_;
    if (AtEnd()) return kSyntaxError;
    const char kind = static_cast<char>(QChar::toUpper(static_cast<uchar>(m_[pos_])));
    const int base = kind == 'H' ? 16 : kind == 'Q' ? 8 : kind == 'B' ? 2 : 0;
    if (base != 0) {
      ++pos_;
      datum->type = Datum::Type::kNonDecimal;
      const qsizetype start = pos_;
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
    const bool allDigits = std::all_of(lengthDigits.begin(), lengthDigits.end(), IsDigit);
    bool ok = false;
    const qlonglong length = lengthDigits.toLongLong(&ok);
    pos_ += width;
    if (!allDigits || !ok || length > m_.size() - pos_) return kSyntaxError;
    pos_ += static_cast<qsizetype>(length);
    return std::nullopt;
  }

  std::optional<Fault> ReadExpression(Datum* datum) {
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

  qsizetype Skip(qsizetype p) const {
    while (p < m_.size() && IsWhitespace(m_[p])) ++p;
    return p;
  }

  const QByteArray& m_;
  qsizetype pos_ = 0;
  bool convert_ = true;  // whether the datum being read is kept, so needs its value
};

ScpiInstrument::ScpiInstrument(InstrumentDescription description)
    : description_(std::move(description)) {
  QStringList patterns;
  for (const char* h : kBuiltInHeaders) patterns << QString::fromLatin1(h);
  patterns << description_.headers;
  for (const QString& pattern : patterns) {
    if (std::optional<Header> header = ParsePattern(pattern, nullptr)) {
      headers_.push_back(std::move(*header));
    }
  }
  for (const ScpiError& error : description_.queuedErrors) Push(error.number, error.text);
}

bool ScpiInstrument::IsQueryMessage(const QByteArray& message) {
  MessageParser parser(message);
  for (;;) {
    parser.SkipWhitespace();
    if (parser.AtEnd()) return false;
    if (parser.ReadHeader().endsWith('?')) return true;
    // The data are walked as the instrument walks them, keeping none.
    std::vector<Datum> none;
    std::size_t count = 0;
    if (parser.ReadData(0, &none, &count, nullptr)) parser.SkipRestOfUnit();
    if (parser.AtEnd()) return false;
    parser.Advance();  // past the semicolon
  }
}

std::optional<ScpiInstrument::Header> ScpiInstrument::ParsePattern(const QString& text,
                                                                   QString* why) {
  auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return std::nullopt;
  };
  Header header;
  const QString trimmed = text.trimmed();
  qsizetype space = 0;
  while (space < trimmed.size() && !trimmed[space].isSpace()) ++space;
  QString pattern = trimmed.left(space);
  const QString parameters = trimmed.mid(space).trimmed();

  if (pattern.endsWith('?')) {
    header.queryOnly = true;
    pattern.chop(1);
  }
  if (pattern.startsWith(':')) pattern.remove(0, 1);
  const QString badHeader = QStringLiteral("not a command header");
  qsizetype pos = 0;
  QStringList keyParts;
  while (pos < pattern.size()) {
    Node node;
    if (pattern[pos] == '[') {
      node.optional = true;
      ++pos;
      if (pos < pattern.size() && pattern[pos] == ':') ++pos;
    } else if (pattern[pos] == ':' && !header.nodes.empty() && header.nodes.back().optional) {
      ++pos;  // "TRIGger[:SEQuence]:SOURce"
    }
    const QRegularExpressionMatch m =
        Mnemonic().match(pattern, pos, QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch()) return fail(badHeader);
    const QString word = m.captured(0);
    if (word.startsWith('*') && !header.nodes.empty()) return fail(badHeader);
    pos += word.size();
    qsizetype shortLength = 0;
    while (shortLength < word.size() && !word[shortLength].isLower()) ++shortLength;
    node.shortForm = word.left(shortLength).toUpper();
    node.longForm = word.toUpper();
    if (node.optional) {
      if (pos < pattern.size() && pattern[pos] == ':') ++pos;
      if (pos >= pattern.size() || pattern[pos] != ']') return fail(badHeader);
      ++pos;
    } else if (pos < pattern.size() && pattern[pos] == ':') {
      ++pos;
      if (pos >= pattern.size()) return fail(badHeader);
    } else if (pos < pattern.size() && pattern[pos] != '[') {
      return fail(badHeader);
    }
    keyParts << node.longForm;
    header.nodes.push_back(node);
  }
  if (header.nodes.empty()) return fail(badHeader);
  header.key = keyParts.join(':');

  if (parameters.isEmpty()) return header;
  header.checked = true;
  if (parameters == QLatin1String("<none>")) return header;
  for (const QString& item : parameters.split(',')) {
    QString spec = item.trimmed();
    const bool optional = spec.startsWith('[') && spec.endsWith(']');
    if (optional) spec = spec.mid(1, spec.size() - 2).trimmed();
    if (!spec.startsWith('<') || !spec.endsWith('>') || spec.size() < 2) {
      return fail("a parameter must be written <type> or [<type>]: " + item.trimmed());
    }
    std::optional<Parameter> parameter = ParseParameter(spec.mid(1, spec.size() - 2), why);
    if (!parameter) return std::nullopt;
    if (!optional && !header.parameters.empty() && header.parameters.back().optional) {
      return fail(QStringLiteral("a required parameter cannot follow an optional one"));
    }
    parameter->optional = optional;
    header.parameters.push_back(std::move(*parameter));
  }
  return header;
}

std::optional<ScpiInstrument::Parameter> ScpiInstrument::ParseParameter(const QString& text,
                                                                        QString* why) {
  auto fail = [&](const QString& reason) {
    if (why) *why = "<" + text + ">: " + reason;
    return std::nullopt;
  };
  const QStringList parts = text.split(':');
  const QString& type = parts.front();
  Parameter parameter;
  // Reads the range from parts[first] and parts[first + 1], or sets the widest one.
  auto range = [&](qsizetype first, double widest) {
    parameter.minimum = -widest;
    parameter.maximum = widest;
    if (parts.size() == first) return true;
    if (parts.size() != first + 2) return false;
    bool okMin = false;
    bool okMax = false;
    parameter.minimum = parts[first].trimmed().toDouble(&okMin);
    parameter.maximum = parts[first + 1].trimmed().toDouble(&okMax);
    return okMin && okMax && std::isfinite(parameter.minimum) && std::isfinite(parameter.maximum) &&
           parameter.minimum <= parameter.maximum;
  };
  if (type == QLatin1String("numeric")) {
    parameter.kind = Kind::kNumeric;
    if (parts.size() >= 2) {
      static const QRegularExpression unit(QStringLiteral("^[A-Za-z]*$"));
      if (!unit.match(parts[1]).hasMatch()) return fail(QStringLiteral("a unit is letters only"));
      parameter.unit = parts[1].toUpper().toLatin1();
    }
    if (!range(parts.size() >= 2 ? 2 : 1, kScpiInfinity)) {
      return fail(QStringLiteral("expected <numeric:unit:minimum:maximum>"));
    }
    return parameter;
  }
  if (type == QLatin1String("integer")) {
    parameter.kind = Kind::kInteger;
    if (!range(1, 2147483647.0) || std::round(parameter.minimum) != parameter.minimum ||
        std::round(parameter.maximum) != parameter.maximum) {
      return fail(QStringLiteral("expected <integer:minimum:maximum> with whole numbers"));
    }
    // Beyond 2^53 a double no longer holds every whole number, and a value near 1e19 would not
    // fit the 64-bit integer it is written back as.
    constexpr double kLargestExact = 9007199254740992.0;
    if (parameter.minimum < -kLargestExact || parameter.maximum > kLargestExact) {
      return fail(QStringLiteral("the range of an integer lies within -%1 and %1 (2^53)")
                      .arg(static_cast<qint64>(kLargestExact)));
    }
    return parameter;
  }
  if (type == QLatin1String("boolean") || type == QLatin1String("string")) {
    if (parts.size() != 1) return fail(QStringLiteral("takes no range or unit"));
    parameter.kind = type == QLatin1String("boolean") ? Kind::kBoolean : Kind::kString;
    return parameter;
  }
  parameter.kind = Kind::kChoice;
  static const QRegularExpression choice(QStringLiteral("^[A-Z][A-Z0-9_]*[a-z]*$"));
  for (const QString& word : text.split('|')) {
    if (!choice.match(word).hasMatch()) {
      return fail(QStringLiteral(
          "not a type (numeric, integer, boolean, string) nor choices such as IMMediate|BUS"));
    }
    qsizetype shortLength = 0;
    while (shortLength < word.size() && !word[shortLength].isLower()) ++shortLength;
    parameter.choices.push_back({word.left(shortLength), word.toUpper(), false});
  }
  return parameter;
}

bool ScpiInstrument::IsValidHeaderPattern(const QString& pattern, QString* why) {
  return ParsePattern(pattern, why).has_value();
}

bool ScpiInstrument::HeaderMatches(const QString& pattern, const QString& header) {
  const std::optional<Header> parsed = ParsePattern(pattern, nullptr);
  QString path = header.toUpper();
  if (path.startsWith(':')) path.remove(0, 1);
  return parsed && Matches(parsed->nodes, path.split(':'));
}

// Which prefixes of the input the nodes seen so far can spell, one node at a time: time
// proportional to nodes times input words, however many nodes are optional.
bool ScpiInstrument::Matches(const std::vector<Node>& nodes, const QStringList& input) {
  const std::size_t words = static_cast<std::size_t>(input.size());
  std::vector<bool> reached(words + 1, false);
  reached[0] = true;
  for (const Node& node : nodes) {
    std::vector<bool> next(words + 1, false);
    for (std::size_t i = 0; i <= words; ++i) {
      if (!reached[i]) continue;
      if (node.optional) next[i] = true;
      if (i == words) continue;
      const QString& word = input[static_cast<qsizetype>(i)];
      if (word == node.shortForm || word == node.longForm) next[i + 1] = true;
    }
    reached = std::move(next);
  }
  return reached[words];
}

void ScpiInstrument::Push(int number, const QByteArray& text) {
  if (errors_.size() >= kQueueCapacity) {
    errors_.back() = {kQueueOverflow.number, kQueueOverflow.text};
    return;
  }
  errors_.push_back({number, text});
}

void ScpiInstrument::Receive(const QByteArray& bytes) {
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0) end = bytes.size();
    if (response_) {
      // The previous answer was never read: IEEE 488.2 discards it and says so.
      response_.reset();
      Push(kQueryInterrupted.number, kQueryInterrupted.text);
    }
    QList<QByteArray> answers;
    ExecuteMessage(bytes.mid(start, end - start), &answers);
    if (!answers.isEmpty()) response_ = answers.join(';') + '\n';
    start = end + 1;
  }
}

void ScpiInstrument::ExecuteMessage(const QByteArray& message, QList<QByteArray>* answers) {
  MessageParser parser(message);
  parser.SkipWhitespace();
  if (parser.AtEnd()) return;  // an empty message is no error
  // Where a header without a leading colon starts: the previous header's path, less its last
  // node, as SCPI has it for commands that follow a semicolon.
  QStringList path;
  for (;;) {
    if (!ExecuteUnit(parser, &path, answers)) parser.SkipRestOfUnit();
    parser.SkipWhitespace();
    if (parser.AtEnd()) return;
    parser.Advance();  // past the semicolon
    parser.SkipWhitespace();
    if (parser.AtEnd()) return Push(kSyntaxError.number, kSyntaxError.text);
  }
}

bool ScpiInstrument::ExecuteUnit(MessageParser& parser, QStringList* path,
                                 QList<QByteArray>* answers) {
  auto fault = [this](const Fault& f) { Push(f.number, f.text); };
  const QString spelled = QString::fromLatin1(parser.ReadHeader());
  if (!HeaderSyntax().match(spelled).hasMatch()) {
    fault(kSyntaxError);
    return false;
  }
  const bool query = spelled.endsWith('?');
  QString upper = spelled.toUpper();
  if (query) upper.chop(1);
  const bool fromRoot = upper.startsWith(':');
  if (fromRoot) upper.remove(0, 1);
  const bool common = upper.startsWith('*');
  QStringList input = upper.split(':');
  if (!fromRoot && !common) input = *path + input;

  const Header* found = nullptr;
  for (const Header& candidate : headers_) {
    const bool commandOnly = candidate.checked && candidate.parameters.empty();
    const bool fits = query ? candidate.queryOnly || !commandOnly : !candidate.queryOnly;
    if (fits && Matches(candidate.nodes, input)) {
      found = &candidate;
      break;
    }
  }

  // The parameters the data must fit. A setting's query may ask for its bounds when its first
  // parameter is a number.
  static const std::vector<Parameter> kNothing;
  static const std::vector<Parameter> kBounds = [] {
    Parameter which;
    which.kind = Kind::kChoice;
    which.optional = true;
    which.choices = {
        {"MIN", "MINIMUM", false}, {"MAX", "MAXIMUM", false}, {"DEF", "DEFAULT", false}};
    return std::vector<Parameter>{which};
  }();
  const std::vector<Parameter>* expected = &kNothing;
  if (found != nullptr && found->checked) {
    expected = &found->parameters;
    if (query && !found->queryOnly) {
      const Kind kind = found->parameters.front().kind;
      expected = kind == Kind::kNumeric || kind == Kind::kInteger ? &kBounds : &kNothing;
    }
  }

  std::vector<Datum> data;
  std::size_t count = 0;
  QByteArray written;
  const std::optional<Fault> malformed = parser.ReadData(
      expected->size(), &data, &count, found && !found->checked ? &written : nullptr);
  if (found == nullptr) {
    fault(kUndefinedHeader);
    return !malformed;
  }
  if (!common) {
    input.removeLast();
    *path = input;
  }
  if (malformed) {
    fault(*malformed);
    return false;
  }

  std::optional<QList<QByteArray>> arguments;
  if (!found->checked) {
    arguments = QList<QByteArray>{};
  } else if (query && !found->queryOnly && count == 0) {
    arguments = QList<QByteArray>{};  // no default bound: the setting's own value
  } else {
    arguments = Check(*expected, data, count);
  }
  if (!arguments) return true;

  if (query) {
    answers->append(QueryAnswer(*found, *arguments));
  } else if (found->key == QLatin1String("*CLS")) {
    errors_.clear();
  } else if (found->key == QLatin1String("*RST") || found->key == QLatin1String("SYSTEM:PRESET")) {
    values_.clear();
  } else if (!found->checked) {
    values_.insert(found->key, written);
  } else if (!found->parameters.empty()) {
    values_.insert(found->key, arguments->join(','));
  }
  return true;
}

std::optional<QList<QByteArray>> ScpiInstrument::Check(const std::vector<Parameter>& parameters,
                                                       const std::vector<Datum>& data,
                                                       std::size_t count) {
  if (count > parameters.size()) {
    Push(kParameterNotAllowed.number, kParameterNotAllowed.text);
    return std::nullopt;
  }
  QList<QByteArray> values;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i >= data.size()) {
      if (!parameters[i].optional) {
        Push(kMissingParameter.number, kMissingParameter.text);
        return std::nullopt;
      }
      values << DefaultOf(parameters[i]);
      continue;
    }
    const std::optional<QByteArray> value = CheckOne(parameters[i], data[i]);
    if (!value) return std::nullopt;
    values << *value;
  }
  return values;
}

namespace {

// A string as a query answers it: in double quotes, each one inside doubled.
QByteArray Quoted(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size() + 2);
  out += '"';
  qsizetype from = 0;
  for (qsizetype quote = text.indexOf('"'); quote >= 0; quote = text.indexOf('"', from)) {
    out += QByteArrayView(text).sliced(from, quote + 1 - from);
    out += '"';
    from = quote + 1;
  }
  out += QByteArrayView(text).sliced(from);
  out += '"';
  return out;
}

QByteArray FormatNumber(double value, bool integer) {
  if (integer) return QByteArray::number(static_cast<qint64>(value));
  return QByteArray::number(value, 'G', 12);
}

}  // namespace

std::optional<QByteArray> ScpiInstrument::CheckOne(const Parameter& parameter, const Datum& datum) {
  auto fault = [this](const Fault& f) {
    Push(f.number, f.text);
    return std::nullopt;
  };
  using Type = Datum::Type;
  const bool number = datum.type == Type::kDecimal || datum.type == Type::kNonDecimal;
  switch (parameter.kind) {
    case Kind::kString:
      if (datum.type != Type::kString) return fault(kDataTypeError);
      return Quoted(datum.text);
    case Kind::kChoice:
      if (datum.type != Type::kCharacter) return fault(kDataTypeError);
      for (const Node& c : parameter.choices) {
        if (datum.text == c.shortForm.toLatin1() || datum.text == c.longForm.toLatin1()) {
          return c.shortForm.toLatin1();
        }
      }
      return fault(kIllegalParameterValue);
    case Kind::kBoolean:
      if (datum.type == Type::kCharacter) {
        if (datum.text == "ON") return QByteArray("1");
        if (datum.text == "OFF") return QByteArray("0");
        return fault(kIllegalParameterValue);
      }
      if (!number) return fault(kDataTypeError);
      if (!datum.suffix.isEmpty()) return fault(kSuffixNotAllowed);
      // SCPI rounds a numeric boolean; anything but zero is on.
      return QByteArray(std::round(datum.value) != 0 ? "1" : "0");
    case Kind::kNumeric:
    case Kind::kInteger:
      break;
  }
  const bool integer = parameter.kind == Kind::kInteger;
  double value = datum.value;
  if (datum.type == Type::kCharacter) {
    if (datum.text == "MIN" || datum.text == "MINIMUM") {
      value = parameter.minimum;
    } else if (datum.text == "MAX" || datum.text == "MAXIMUM") {
      value = parameter.maximum;
    } else if (datum.text == "DEF" || datum.text == "DEFAULT") {
      return DefaultOf(parameter);
    } else {
      return fault(kIllegalParameterValue);
    }
  } else if (!number) {
    return fault(kDataTypeError);
  } else if (!datum.suffix.isEmpty()) {
    if (parameter.unit.isEmpty()) return fault(kSuffixNotAllowed);
    const std::optional<double> factor = Multiplier(datum.suffix, parameter.unit);
    if (!factor) return fault(kInvalidSuffix);
    value *= *factor;
  }
  // IEEE 488.2 has integer parameters accept any decimal number and round it.
  if (integer) value = std::round(value);
  if (!std::isfinite(value) || value < parameter.minimum || value > parameter.maximum) {
    return fault(kDataOutOfRange);
  }
  return FormatNumber(value, integer);
}

// What a setting is before anything is sent, and after *RST: off, the first choice, an empty
// string, or the number in range nearest to zero.
QByteArray ScpiInstrument::DefaultOf(const Parameter& parameter) {
  switch (parameter.kind) {
    case Kind::kBoolean:
      return "0";
    case Kind::kChoice:
      return parameter.choices.front().shortForm.toLatin1();
    case Kind::kString:
      return "\"\"";
    case Kind::kNumeric:
    case Kind::kInteger:
      break;
  }
  return FormatNumber(std::clamp(0.0, parameter.minimum, parameter.maximum),
                      parameter.kind == Kind::kInteger);
}

QByteArray ScpiInstrument::QueryAnswer(const Header& header, const QList<QByteArray>& arguments) {
  const QString& key = header.key;
  if (key == QLatin1String("SYSTEM:ERROR:NEXT")) {
    if (description_.errorQueryReply) return *description_.errorQueryReply;
    if (errors_.empty()) return "0,\"No error\"";
    const ScpiError oldest = errors_.front();
    errors_.pop_front();
    return QByteArray::number(oldest.number) + ",\"" + oldest.text + '"';
  }
  if (key == QLatin1String("*IDN")) return description_.idn;
  if (key == QLatin1String("*OPC")) return "1";
  if (key == QLatin1String("SYSTEM:VERSION")) return "1999.0";
  if (header.queryOnly) return "0";
  if (!header.checked) return values_.value(key, "0");
  if (!arguments.isEmpty() && arguments.front() != "DEF") {
    const Parameter& first = header.parameters.front();
    return FormatNumber(arguments.front() == "MIN" ? first.minimum : first.maximum,
                        first.kind == Kind::kInteger);
  }
  if (!arguments.isEmpty()) return DefaultOf(header.parameters.front());
  if (const auto it = values_.constFind(key); it != values_.constEnd()) return *it;
  QList<QByteArray> defaults;
  for (const Parameter& p : header.parameters) defaults << DefaultOf(p);
  return defaults.join(',');
}

QByteArray ScpiInstrument::TakeResponse(std::size_t count) {
  if (!response_) return {};
  const qsizetype n = std::min<qsizetype>(response_->size(), static_cast<qsizetype>(count));
  QByteArray part = response_->left(n);
  response_->remove(0, n);
  if (response_->isEmpty()) response_.reset();
  return part;
}

}  // namespace corvload
