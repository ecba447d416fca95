#pragma once
// A simulated SCPI instrument: it parses program messages as IEEE 488.2 describes them, accepts
// the headers it was given in long and short form, checks their parameters, and keeps an error
// queue the way SCPI instruments do.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace corvload {

struct ScpiError {
  int number = 0;
  QByteArray text;
  bool operator==(const ScpiError&) const = default;
};

struct InstrumentDescription {
  int address = 7;
  QByteArray idn;
  // Commands beyond the IEEE 488.2 common commands and SYSTem:ERRor?: a header such as
  // "[SOURce:]FREQuency[:CW]", optionally followed by its parameters, e.g.
  // "[SOURce:]FREQuency[:CW] <numeric:Hz:1e3:6e9>". A header that ends in "?" is a query only.
  // A header without parameters accepts anything, and its query returns what was last sent.
  QStringList headers;
  std::chrono::milliseconds replyDelay{0};
  // Errors already in the queue when the instrument starts, as earlier use leaves them.
  std::vector<ScpiError> queuedErrors;
  // When set, what SYSTem:ERRor? answers instead of the queue: an instrument that keeps no
  // SCPI error queue.
  std::optional<QByteArray> errorQueryReply;
};

class ScpiInstrument {
 public:
  static constexpr std::size_t kQueueCapacity = 16;

  explicit ScpiInstrument(InstrumentDescription description);

  const InstrumentDescription& Description() const { return description_; }
  // The bytes of one write. LF ends a program message, and so does the END that comes with the
  // last byte of every write, so a write may hold several messages.
  void Receive(const QByteArray& bytes);
  bool HasResponse() const { return response_.has_value(); }
  // The pending answer, taken at most `count` bytes at a time.
  QByteArray TakeResponse(std::size_t count);

  void SetRemote() { remote_ = true; }
  void GoToLocal() { remote_ = false; }
  bool IsRemote() const { return remote_; }
  const std::deque<ScpiError>& ErrorQueue() const { return errors_; }

  // Whether a command pattern (a header and its parameters) is well formed; when it is not,
  // `why` says what is wrong.
  static bool IsValidHeaderPattern(const QString& pattern, QString* why = nullptr);
  // Whether a header as a program message spells it (without the query mark) names the header
  // of `pattern`.
  static bool HeaderMatches(const QString& pattern, const QString& header);
  // Whether a program message asks for an answer: one of its units has a header ending in "?"
  // (read as the instrument reads it, so quoted strings and block data do not count).
  static bool IsQueryMessage(const QByteArray& message);

 private:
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
  struct Header {
    std::vector<Node> nodes;
    bool queryOnly = false;
    // Parameters declared: they are checked, and a header declared without any is a command
    // with no query form (unless it is a query).
    bool checked = false;
    std::vector<Parameter> parameters;
    QString key;  // the long form of every node, to keep values under
  };
  struct Datum;
  class MessageParser;

  static std::optional<Header> ParsePattern(const QString& pattern, QString* why);
  static std::optional<Parameter> ParseParameter(const QString& text, QString* why);
  static bool Matches(const std::vector<Node>& nodes, const QStringList& input);
  void ExecuteMessage(const QByteArray& message, QList<QByteArray>* answers);
  // Runs one message unit; false when it was malformed and the rest of its unit must be skipped.
  bool ExecuteUnit(MessageParser& parser, QStringList* path, QList<QByteArray>* answers);
  // Checks the data (the first of `count`) against the parameters and gives each one's value
  // as a query returns it, or nothing when an error was queued.
  std::optional<QList<QByteArray>> Check(const std::vector<Parameter>& parameters,
                                         const std::vector<Datum>& data, std::size_t count);
  std::optional<QByteArray> CheckOne(const Parameter& parameter, const Datum& datum);
  static QByteArray DefaultOf(const Parameter& parameter);
  QByteArray QueryAnswer(const Header& header, const QList<QByteArray>& arguments);
  void Push(int number, const QByteArray& text);

  InstrumentDescription description_;
  std::vector<Header> headers_;
  QHash<QString, QByteArray> values_;
  std::deque<ScpiError> errors_;
  std::optional<QByteArray> response_;
  bool remote_ = false;
};

}  // namespace corvload
