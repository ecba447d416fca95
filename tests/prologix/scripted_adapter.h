#pragma once
// An adapter whose every byte and every moment the test decides, on a clock the test owns:
// the transport of a PrologixVisa under test.
#include <QByteArray>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "link/prologix/prologix_transport.h"
#include "sim/prologix_service.h"

namespace corvload::testing {

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  std::chrono::milliseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  }
};

class ScriptedAdapter : public prologix::Transport {
 public:
  using LinkResult = prologix::LinkResult;
  explicit ScriptedAdapter(FakeClock& clock) : clock_(clock) {}

  // Everything the client sent, in order.
  QByteArray written;
  LinkResult openResult = LinkResult::Ok;
  int opens = 0;
  int closes = 0;
  // From this moment on the port is gone.
  std::optional<std::chrono::steady_clock::time_point> lostAt;
  // The lines the client sent, as the adapter parses them.
  std::vector<sim::PrologixLine> lines;
  // Called for each line the client completes, as the adapter would parse it.
  std::function<void(const sim::PrologixLine&)> onLine;

  // Bytes from the adapter that arrive `delay` from now.
  void Arrive(std::chrono::milliseconds delay, const QByteArray& bytes) {
    incoming_.emplace(clock_.now + delay, bytes);
  }
  struct Reply {
    QByteArray bytes;  // empty: this read gets nothing
    std::chrono::milliseconds delay{5};
  };
  // Each "++read eoi" gets the next of these; with none left it gets nothing.
  void AnswerReads(std::vector<Reply> replies) {
    replies_ = std::move(replies);
    onLine = [this](const sim::PrologixLine& line) {
      if (!line.command || line.bytes != "read eoi" || replies_.empty()) return;
      if (!replies_.front().bytes.isEmpty()) Arrive(replies_.front().delay, replies_.front().bytes);
      replies_.erase(replies_.begin());
    };
  }
  int ReadCommands() const { return static_cast<int>(written.count("++read eoi\n")); }

  LinkResult Open(std::chrono::milliseconds) override {
    ++opens;
    return openResult;
  }
  void Close() override { ++closes; }
  LinkResult Write(const QByteArray& bytes, std::chrono::milliseconds) override {
    if (lostAt && *lostAt <= clock_.now) return LinkResult::Lost;
    written += bytes;
    for (const sim::PrologixLine& line : reader_.Feed(bytes)) {
      lines.push_back(line);
      if (onLine) onLine(line);
    }
    return LinkResult::Ok;
  }
  LinkResult Read(QByteArray* received, std::chrono::milliseconds timeout) override {
    const auto until = clock_.now + timeout;
    const bool bytesFirst = !incoming_.empty() && incoming_.begin()->first <= until &&
                            (!lostAt || incoming_.begin()->first < *lostAt);
    if (bytesFirst) {
      clock_.now = std::max(clock_.now, incoming_.begin()->first);
      while (!incoming_.empty() && incoming_.begin()->first <= clock_.now) {
        received->append(incoming_.begin()->second);
        incoming_.erase(incoming_.begin());
      }
      return LinkResult::Ok;
    }
    if (lostAt && *lostAt <= until) {
      clock_.now = std::max(clock_.now, *lostAt);
      return LinkResult::Lost;
    }
    clock_.now = until;
    return LinkResult::TimedOut;
  }
  QString Describe() const override { return QStringLiteral("scripted"); }
  QString LastError() const override { return {}; }

 private:
  FakeClock& clock_;
  std::multimap<std::chrono::steady_clock::time_point, QByteArray> incoming_;
  std::vector<Reply> replies_;
  sim::PrologixLineReader reader_;
};

}  // namespace corvload::testing
