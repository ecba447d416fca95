#pragma once
// The instrument session and every VISA call the runs make. It reports statuses and never
// talks to the operator: the runs decide what to show.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "common/fixed_text.h"
#include "link/comm_settings.h"
#include "visa/failure_cause.h"
#include "visa/visa.h"

namespace corvload {

// "GPIB0::<address>::INSTR" from the address text.
QByteArray ResourceNameFor(const QString& addressText);
// The timeout in milliseconds, halves to even; nothing when it is negative or leaves the 32-bit
// signed range (a negative value would reach VISA as "wait forever" or as weeks).
std::optional<std::int32_t> TimeoutValueFor(const QString& timeoutText);

// SettingRefused: the address or the timeout text is not a value they can take (see
// link/comm_checks.h); nothing was opened.
enum class OpenFailure {
  None,
  ResourceManager,
  Instrument,
  TimeoutRefused,
  SetTimeout,
  SettingRefused
};

struct OpenOutcome {
  OpenFailure failure = OpenFailure::None;
  ViStatus status = VI_SUCCESS;
  bool ok() const { return failure == OpenFailure::None; }
};

inline constexpr std::size_t kReplyBufferSize = 1024;

// One answer to the error query.
struct QueryAnswer {
  ViStatus status = VI_SUCCESS;  // the failing call's status, or the (first) read's
  bool writeFailed = false;      // the query never reached the instrument; nothing was read
  ViUInt32 length = 0;           // bytes of the answer in `reply` (at most its size)
  bool ended = true;             // false: the answer went on past the query's deadline
  // The reply buffer as the read left it: the answer, then blanks to its end.
  FixedText<kReplyBufferSize> reply;
};

// The answer to a query line.
struct LineAnswer {
  ViStatus status = VI_SUCCESS;  // the first read's status
  QByteArray bytes;              // as read, its line end included, at most kMaxKeptAnswer bytes
  bool ended = true;             // false: the answer went on past the deadline, or a read failed
};

// How much of a query line's answer is kept; the rest is read and discarded.
inline constexpr qsizetype kMaxKeptAnswer = 64 * 1024;
// Every query (its write, its read and the discard of a too-long answer) ends within the
// session's timeout plus this margin, however the instrument trickles its answer. One call in
// progress is not interrupted, so the worst case is one more timeout.
inline constexpr std::chrono::milliseconds kQueryDeadlineMargin{2000};

class InstrumentLink {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Closed until Open succeeds.
  explicit InstrumentLink(Visa& visa, Clock clock = {});

  // What board GPIB0 is, for the details of every failure.
  void SetInterface(InterfaceDetails details) { interface_ = std::move(details); }
  // The last call that failed: what it was doing, its status and its cause. Set by Open, Close,
  // WriteLine and ReturnToLocal when they fail.
  const FailureCause& LastFailure() const { return failure_; }

  bool IsOpen() const { return open_; }
  // The status of the last VISA call the link made.
  ViStatus LastStatus() const { return lastStatus_; }

  // Opens the resource manager and the instrument and sets the timeout. On failure whatever
  // was opened is closed again, and the outcome says which step failed.
  OpenOutcome Open(const CommTexts& texts);
  // Closes the instrument session, then the resource manager, both even when the first fails.
  // Returns the first failing status, or VI_SUCCESS.
  ViStatus Close();

  ViStatus WriteLine(const QByteArray& line);
  // Writes the error query and, when that worked, reads the answer into the answer's reply
  // buffer, blank-filled first. An answer longer than the buffer is read to its end and the rest
  // discarded, so that it cannot pass for the next line's answer; all within one deadline.
  QueryAnswer QueryError();
  // Reads the answer to a query line just written: one response message, to its end, within
  // the same deadline as the error query.
  LineAnswer ReadAnswer();
  ViStatus ReturnToLocal();

  // The VISA description of a status, or its eight hexadecimal digits when the library
  // cannot describe it.
  QString Describe(ViStatus status);

 private:
  struct ReadEnd {
    ViStatus status = VI_SUCCESS;  // the last read's
    bool ended = true;
  };
  // Reads on after a first read that filled its buffer, handing each part to `keep`, until the
  // message ends, a read fails or the deadline passes.
  ReadEnd ReadRest(ViStatus first, std::chrono::steady_clock::time_point deadline,
                   const std::function<void(QByteArrayView)>& keep);
  std::chrono::steady_clock::time_point Deadline() const;

  // Records a failed call's status and cause; called straight after it, before any other call.
  void Failed(const QString& action, ViStatus status);
  void Refused(const QString& action, const QString& why);

  Visa& visa_;
  Clock clock_;
  bool open_ = false;
  ViSession resourceManager_ = 0;
  ViSession instrument_ = 0;
  QByteArray resourceName_;
  ViStatus lastStatus_ = VI_SUCCESS;
  std::chrono::milliseconds timeout_{0};
  InterfaceDetails interface_;
  FailureCause failure_;
};

}  // namespace corvload
