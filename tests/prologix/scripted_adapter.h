#pragma once
// An adapter whose every byte and every moment the test decides, on a clock the test owns:
// the transport of a PrologixVisa under test.
#include <QByteArray>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "backends/prologix/prologix_transport.h"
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
  // How long each read that takes bytes lasts: the time the bytes take on the wire.
  std::chrono::milliseconds perRead{0};
  // The most the client held in the buffer it reads into, and the bytes it took in all.
  qsizetype largestHeld = 0;
  qsizetype taken = 0;
  // Past this many bytes taken, a client that keeps taking is stuck: the port is then lost.
  qsizetype stuckAfter = qsizetype{64} * 1024 * 1024;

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
  // From `delay` from now on, `chunk` every `every`, for ever.
  void Flood(std::chrono::milliseconds delay, const QByteArray& chunk,
             std::chrono::milliseconds every) {
    flood_ = Flooding{clock_.now + delay, chunk, every};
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
    if (taken > stuckAfter) return LinkResult::Lost;
    const auto until = clock_.now + timeout;
    FloodUntil(until);
    const bool bytesFirst = !incoming_.empty() && incoming_.begin()->first <= until &&
                            (!lostAt || incoming_.begin()->first < *lostAt);
    if (bytesFirst) {
      clock_.now = std::max(clock_.now, incoming_.begin()->first);
      // No more than a real transport hands over at once.
      qsizetype room = prologix::kLargestRead;
      while (room > 0 && !incoming_.empty() && incoming_.begin()->first <= clock_.now) {
        QByteArray& bytes = incoming_.begin()->second;
        const QByteArray piece = bytes.left(room);
        received->append(piece);
        room -= piece.size();
        taken += piece.size();
        bytes.remove(0, piece.size());
        if (bytes.isEmpty()) incoming_.erase(incoming_.begin());
      }
      largestHeld = std::max(largestHeld, received->size());
      clock_.now += perRead;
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
  struct Flooding {
    std::chrono::steady_clock::time_point next;
    QByteArray chunk;
    std::chrono::milliseconds every;
  };
  // Lays out the flood's chunks up to `until`, no more than one read takes.
  void FloodUntil(std::chrono::steady_clock::time_point until) {
    qsizetype laid = 0;
    for (auto it = incoming_.begin(); it != incoming_.end() && it->first <= until; ++it) {
      laid += it->second.size();
    }
    for (; flood_ && flood_->next <= until && laid < prologix::kLargestRead;
         laid += flood_->chunk.size()) {
      incoming_.emplace(flood_->next, flood_->chunk);
      flood_->next += flood_->every;
    }
  }

  FakeClock& clock_;
  std::optional<Flooding> flood_;
  std::multimap<std::chrono::steady_clock::time_point, QByteArray> incoming_;
  std::vector<Reply> replies_;
  sim::PrologixLineReader reader_;
};

}  // namespace corvload::testing
