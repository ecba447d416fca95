/*
 * Reads the written form of an instrument command, such as "TRIGger[:SEQuence]:SOURce
 * <IMMediate|BUS>", into header nodes and parameter rules, and tells whether a header fits such a
 * pattern. ParseCommandPattern splits the text at the first space, walks the header node by node
 * and hands each parameter to ParseParameter; a failure gives no pattern and, if the caller passed
 * `why`, a reason. HeaderMatches parses its pattern anew on each call and leaves the comparison to
 * Matches, which needs the words in upper case.
 */
#include "instruments/command_pattern.h"

#include <QRegularExpression>
#include <cmath>

namespace corvload::scpi {

namespace {

// SCPI writes infinity as 9.9E37; it bounds a number that has no range of its own.
constexpr double kScpiInfinity = 9.9e37;

const QRegularExpression& Mnemonic() {
  static const QRegularExpression re(QStringLiteral(R"(\*?[A-Za-z][A-Za-z0-9_]*)"));
  return re;
}

// A parameter declared between angle brackets: a type with its unit and range, or choices.
std::optional<Parameter> ParseParameter(const QString& text, QString* why) {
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
    // A range is either absent or exactly two numbers. "integer:0:30" has three parts with `first`
    // at 1 and gives 0 to 30; "integer:0" is refused.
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
    // The unit keeps its place before the range, so a range without a unit is written with an
    // empty one: "numeric::0:5".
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
  // Whatever is not a type is read as choices. A short form ends before the first small letter:
  // "IMMediate|BUS" gives IMM with IMMEDIATE, and BUS with BUS.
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

}  // namespace

std::optional<CommandPattern> ParseCommandPattern(const QString& text, QString* why) {
  auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return std::nullopt;
  };
  CommandPattern header;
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
  // Each pass reads one node. A required node takes the colon after it along; after an optional
  // one, a colon outside the bracket is left to the next pass. "TRIGger[:SEQuence]:SOURce" takes
  // three passes.
  while (pos < pattern.size()) {
    Node node;
    if (pattern[pos] == '[') {
      node.optional = true;
      ++pos;
      if (pos < pattern.size() && pattern[pos] == ':') ++pos;
    } else if (pattern[pos] == ':' && !header.nodes.empty() && header.nodes.back().optional) {
      ++pos;  // "TRIGger[:SEQuence]:SOURce"
    }
    // Anchored at `pos`, since a free search would skip stray characters to reach the next word.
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
      // The colon may also stand at the end of the bracket, as in "[SOURce:]VOLTage".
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
  // Optional nodes are part of the key: "TRIGger[:SEQuence]" and "TRIGger:SEQuence" both give
  // TRIGGER:SEQUENCE.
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
    // ParseParameter has already put its reason in `why`, so a failure returns without going
    // through fail().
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

// An unreadable pattern matches nothing. The header has to come without its "?" and parameters,
// which would otherwise count as part of its last word.
bool HeaderMatches(const QString& pattern, const QString& header) {
  const std::optional<CommandPattern> parsed = ParseCommandPattern(pattern, nullptr);
  QString path = header.toUpper();
  if (path.startsWith(':')) path.remove(0, 1);
  return parsed && Matches(parsed->nodes, path.split(':'));
}

// Which prefixes of the input the nodes seen so far can spell, one node at a time: time
// proportional to nodes times input words, however many nodes are optional.
bool Matches(const std::vector<Node>& nodes, const QStringList& input) {
  // reached[i] means that the nodes so far can account for exactly the first i words. With
  // TRIGger[:SEQuence]:SOURce and TRIG:SOUR, the position goes from 0 to 1, stays at 1 as SEQuence
  // is left out, and ends at 2, a match.
  const std::size_t words = static_cast<std::size_t>(input.size());
  std::vector<bool> reached(words + 1, false);
  reached[0] = true;
  for (const Node& node : nodes) {
    // A fresh row for each node keeps one node from taking two words, and drops the positions
    // where a required node does not fit.
    std::vector<bool> next(words + 1, false);
    for (std::size_t i = 0; i <= words; ++i) {
      if (!reached[i]) continue;
      if (node.optional) next[i] = true;
      // With all words used up a node can only be left out; there is no input[i] to read.
      if (i == words) continue;
      const QString& word = input[static_cast<qsizetype>(i)];
      if (word == node.shortForm || word == node.longForm) next[i + 1] = true;
    }
    reached = std::move(next);
  }
  return reached[words];
}

}  // namespace corvload::scpi
