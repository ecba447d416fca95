/*
 * Plays a SCPI instrument. Receive splits a program message into units, and Execute looks each
 * header up among the patterns parsed by the constructor. An answer waits in response_ until
 * TakeResponse has handed out its last byte, and errors wait in a bounded queue that the error
 * query empties from the oldest on. A value stored by a command is kept under the header's key,
 * where the query form finds it.
 */
#include "link/scpi_instrument.h"

#include <QRegularExpression>
#include <utility>

namespace corvload {

namespace {

// Headers every instrument on the bus understands: the IEEE 488.2 common commands and the
// error queue query.
const char* const kBuiltInHeaders[] = {"*CLS",
                                       "*ESE",
                                       "*ESR?",
                                       "*IDN?",
                                       "*OPC",
                                       "*RST",
                                       "*SRE",
                                       "*STB?",
                                       "*TST?",
                                       "*WAI",
                                       "SYSTem:ERRor[:NEXT]?"};

const QRegularExpression& HeaderSyntax() {
  // Accepts "*IDN?" and ":SYST:ERR?", and refuses an empty mnemonic as in "SYST::ERR", so the
  // words that reach Matches are not empty.
  static const QRegularExpression re(
      QStringLiteral(R"(^(\*[A-Za-z]+|:?[A-Za-z][A-Za-z0-9_]*(:[A-Za-z][A-Za-z0-9_]*)*)\??$)"));
  return re;
}

// Splits a program message at semicolons outside quoted strings; nothing when a quote is left
// open.
std::optional<QList<QByteArray>> SplitUnits(const QByteArray& message) {
  QList<QByteArray> units;
  QByteArray current;
  char quote = 0;
  for (char c : message) {
    if (quote != 0) {
      // Only the kind of quote that opened the string closes it: in "it's;on" within double quotes
      // the apostrophe and the semicolon are both data.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      units << current;
      current.clear();
      continue;
    }
    current += c;
  }
  if (quote != 0) return std::nullopt;
  // Added even when empty, so "*CLS;" gives a second, empty unit, which Receive reports as a
  // syntax error.
  units << current;
  return units;
}

}  // namespace

ScpiInstrument::ScpiInstrument(InstrumentDescription description)
    : description_(std::move(description)) {
  // The built-in headers go first because Execute takes the first match, so a description cannot
  // replace them.
  QStringList patterns;
  for (const char* h : kBuiltInHeaders) patterns << QString::fromLatin1(h);
  patterns << description_.headers;
  for (const QString& pattern : patterns) {
    // A pattern that does not parse is left out without a word; IsValidHeaderPattern tells
    // beforehand.
    if (std::optional<Header> header = ParsePattern(pattern)) headers_.push_back(*header);
  }
}

// Breaks a pattern into nodes with a short and a long form. "SYSTem:ERRor[:NEXT]?" becomes
// query-only with SYST/SYSTEM, ERR/ERROR and an optional NEXT, under the key "SYSTEM:ERROR:NEXT".
std::optional<ScpiInstrument::Header> ScpiInstrument::ParsePattern(const QString& text) {
  Header header;
  QString pattern = text.trimmed();
  if (pattern.endsWith('?')) {
    header.queryOnly = true;
    pattern.chop(1);
  }
  if (pattern.startsWith(':')) pattern.remove(0, 1);
  static const QRegularExpression mnemonic(QStringLiteral(R"(\*?[A-Za-z][A-Za-z0-9_]*)"));
  qsizetype pos = 0;
  QStringList keyParts;
  while (pos < pattern.size()) {
    Node node;
    if (pattern[pos] == '[') {
      node.optional = true;
      ++pos;
      if (pos < pattern.size() && pattern[pos] == ':') ++pos;
    }
    // The match has to begin exactly at pos; a free search would jump over stray characters.
    const QRegularExpressionMatch m = mnemonic.match(pattern, pos, QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch()) return std::nullopt;
    const QString word = m.captured(0);
    if (word.startsWith('*') && !header.nodes.empty()) return std::nullopt;
    pos += word.size();
    // The short form is the run before the first lower-case letter: "SYSTem" gives SYST. A word
    // that starts in lower case gets an empty short form, so only its long form can match.
    qsizetype shortLength = 0;
    while (shortLength < word.size() && !word[shortLength].isLower()) ++shortLength;
    node.shortForm = word.left(shortLength).toUpper();
    node.longForm = word.toUpper();
    if (node.optional) {
      // The colon belongs inside the brackets, on either side: "[:NEXT]" and "[SOURce:]VOLTage"
      // parse, "[SOURce]:VOLTage" does not.
      if (pos < pattern.size() && pattern[pos] == ':') ++pos;
      if (pos >= pattern.size() || pattern[pos] != ']') return std::nullopt;
      ++pos;
    } else if (pos < pattern.size() && pattern[pos] == ':') {
      ++pos;
      // A colon promises another node, so "SYST:" is refused.
      if (pos >= pattern.size()) return std::nullopt;
    } else if (pos < pattern.size() && pattern[pos] != '[') {
      return std::nullopt;
    }
    // Optional nodes are part of the key too, so SYST:ERR? and SYSTEM:ERROR:NEXT? arrive at the
    // same one.
    keyParts << node.longForm;
    header.nodes.push_back(node);
  }
  if (header.nodes.empty()) return std::nullopt;
  header.key = keyParts.join(':');
  return header;
}

bool ScpiInstrument::IsValidHeaderPattern(const QString& pattern) {
  return ParsePattern(pattern).has_value();
}

// Tries to match nodes from n on with the words from i on, and succeeds only when both run out
// together. A node first takes the word; if the rest then fails, an optional node is tried again
// as absent, which is how "SYST:ERR" matches without NEXT.
bool ScpiInstrument::Matches(const std::vector<Node>& nodes, std::size_t n,
                             const QStringList& input, qsizetype i) {
  if (n == nodes.size()) return i == input.size();
  const Node& node = nodes[n];
  if (i < input.size() && (input[i] == node.shortForm || input[i] == node.longForm) &&
      Matches(nodes, n + 1, input, i + 1)) {
    return true;
  }
  return node.optional && Matches(nodes, n + 1, input, i);
}

void ScpiInstrument::Push(int number, const char* text) {
  if (errors_.size() >= kQueueCapacity) {
    // The newest entry gives way and the older ones stay, so the queue keeps its length and ends
    // in the overflow mark until something is read or cleared.
    errors_.back() = {-350, "Queue overflow"};
    return;
  }
  errors_.push_back({number, text});
}

void ScpiInstrument::Answer(const QByteArray& text) { response_ = text + '\n'; }

void ScpiInstrument::Receive(const QByteArray& message) {
  if (response_) {
    // The previous answer was never read: SCPI discards it and says so.
    response_.reset();
    Push(-410, "Query INTERRUPTED");
  }
  QByteArray text = message;
  if (text.endsWith('\n')) text.chop(1);
  // A blank message does nothing more, but it has already discarded an unread answer above.
  if (text.trimmed().isEmpty()) return;
  const std::optional<QList<QByteArray>> units = SplitUnits(text);
  // An open quote refuses the whole message before any unit has run.
  if (!units) return Push(-102, "Syntax error");
  for (const QByteArray& unit : *units) {
    const QByteArray trimmed = unit.trimmed();
    // The units before the empty one have already run, and those after it are dropped. An error
    // inside Execute does not stop the units that follow.
    if (trimmed.isEmpty()) return Push(-102, "Syntax error");
    Execute(trimmed);
  }
}

void ScpiInstrument::Execute(const QByteArray& unit) {
  qsizetype split = 0;
  while (split < unit.size() && !QChar::isSpace(static_cast<uchar>(unit[split]))) ++split;
  const QString header = QString::fromLatin1(unit.left(split));
  const QByteArray parameters = unit.mid(split).trimmed();
  if (!HeaderSyntax().match(header).hasMatch()) return Push(-102, "Syntax error");

  const bool query = header.endsWith('?');
  QString path = header.toUpper();
  if (query) path.chop(1);
  if (path.startsWith(':')) path.remove(0, 1);
  const QStringList input = path.split(':');

  const Header* found = nullptr;
  for (const Header& candidate : headers_) {
    // A pattern without a question mark serves both the command and the query; one with it serves
    // the query only, so "*IDN" alone ends as an undefined header.
    if ((query || !candidate.queryOnly) && Matches(candidate.nodes, 0, input, 0)) {
      found = &candidate;
      break;
    }
  }
  if (found == nullptr) return Push(-113, "Undefined header");

  const QString& key = found->key;
  if (key == "SYSTEM:ERROR:NEXT") {
    if (errors_.empty()) return Answer("0,\"No error\"");
    const ScpiError oldest = errors_.front();
    errors_.pop_front();
    return Answer(QByteArray::number(oldest.number) + ",\"" + oldest.text + '"');
  }
  // *CLS empties the error queue and leaves the stored values; *RST does the reverse.
  if (key == "*CLS") return errors_.clear();
  if (key == "*RST") return values_.clear();
  if (!query) {
    // After "VOLT 5", "VOLT?" answers 5, if the description lists VOLT.
    values_.insert(key, parameters);
    return;
  }
  if (key == "*IDN") return Answer(description_.idn);
  if (key == "*OPC") return Answer("1");
  // A header that was not set, or not since the last *RST, answers 0.
  Answer(values_.value(key, "0"));
}

QByteArray ScpiInstrument::TakeResponse(std::size_t count) {
  if (!response_) return {};
  const qsizetype n = std::min<qsizetype>(response_->size(), static_cast<qsizetype>(count));
  QByteArray part = response_->left(n);
  response_->remove(0, n);
  // Only an answer read to its last byte is gone. With 1024 bytes a call, one of 1500 takes two
  // calls, and a message received between them counts as an interruption.
  if (response_->isEmpty()) response_.reset();
  return part;
}

}  // namespace corvload
