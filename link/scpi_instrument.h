#pragma once
// A simulated SCPI instrument: it accepts the headers it was given, in long and short form,
// and keeps an error queue the way SCPI instruments do.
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
  // Headers beyond the IEEE 488.2 common commands and SYSTem:ERRor?, e.g. "[SOURce:]FREQuency".
  // A header that ends in "?" is a query only; the others accept the command and its query.
  QStringList headers;
  std::chrono::milliseconds replyDelay{0};
};

class ScpiInstrument {
 public:
  static constexpr std::size_t kQueueCapacity = 16;

  explicit ScpiInstrument(InstrumentDescription description);

  const InstrumentDescription& Description() const { return description_; }
  // One program message, as one write delivered it.
  void Receive(const QByteArray& message);
  bool HasResponse() const { return response_.has_value(); }
  // The pending answer, taken at most `count` bytes at a time.
  QByteArray TakeResponse(std::size_t count);

  void SetRemote() { remote_ = true; }
  void GoToLocal() { remote_ = false; }
  bool IsRemote() const { return remote_; }
  const std::deque<ScpiError>& ErrorQueue() const { return errors_; }

  // Whether a header pattern is well formed.
  static bool IsValidHeaderPattern(const QString& pattern);

 private:
  struct Node {
    QString shortForm;
    QString longForm;
    bool optional = false;
  };
  struct Header {
    std::vector<Node> nodes;
    bool queryOnly = false;
    QString key;  // the long form of every node, to keep values under
  };

  static std::optional<Header> ParsePattern(const QString& pattern);
  static bool Matches(const std::vector<Node>& nodes, std::size_t n, const QStringList& input,
                      qsizetype i);
  void Execute(const QByteArray& unit);
  void Push(int number, const char* text);
  void Answer(const QByteArray& text);

  InstrumentDescription description_;
  std::vector<Header> headers_;
  QHash<QString, QByteArray> values_;
  std::deque<ScpiError> errors_;
  std::optional<QByteArray> response_;
  bool remote_ = false;
};

}  // namespace corvload
