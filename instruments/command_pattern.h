#pragma once
// Command patterns: how a bus description declares a command, e.g.
// "[SOURce:]FREQuency[:CW] <numeric:Hz:1e3:6e9>": its header in long and short form with
// optional nodes, and the parameters it takes. A pattern is read once; a header as a program
// message spells it is then matched against its nodes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvload::scpi {

// A mnemonic of a header, or a choice among a parameter's words.
struct Node {
  QString shortForm;
  QString longForm;
  bool optional = false;
};

enum class Kind { kNumeric, kInteger, kBoolean, kChoice, kString };

struct Parameter {
  Kind kind = Kind::kNumeric;
  QByteArray unit;  // upper case; empty when the value takes no suffix
  double minimum = 0;
  double maximum = 0;
  std::vector<Node> choices;
  bool optional = false;
};

struct CommandPattern {
  std::vector<Node> nodes;
  bool queryOnly = false;
  // Parameters declared: they are checked, and a header declared without any is a command
  // with no query form (unless it is a query).
  bool checked = false;
  std::vector<Parameter> parameters;
  QString key;  // the long form of every node, to keep values under
};

// The pattern read, or nothing, `why` then saying what is wrong with it.
std::optional<CommandPattern> ParseCommandPattern(const QString& text, QString* why);

// Whether the header's words (upper case, without colons) spell the nodes, each optional node
// taken or left out.
bool Matches(const std::vector<Node>& nodes, const QStringList& input);

// Whether a header as a program message spells it (without the query mark) names the header
// of `pattern`.
bool HeaderMatches(const QString& pattern, const QString& header);

}  // namespace corvload::scpi
