#pragma once
// A simulated SCPI instrument: it runs the program messages it receives (read by
// instruments/message_parser.h) against the headers it was given (instruments/command_pattern.h),
// keeps the values set, and keeps an error queue the way SCPI instruments do.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "instruments/command_pattern.h"
#include "instruments/instrument_description.h"

namespace corvload::scpi {
struct Datum;
class MessageParser;
}  // namespace corvload::scpi

namespace corvload {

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
  using Header = scpi::CommandPattern;
  using Parameter = scpi::Parameter;
  using Datum = scpi::Datum;
  using MessageParser = scpi::MessageParser;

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
