#pragma once
// Everything a run works on, and the small operations the runs and the run controls share.
#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <chrono>
#include <functional>

#include "link/comm_settings.h"
#include "runner/run_phase.h"
#include "runner/run_state.h"
#include "runner/run_window.h"

namespace corvload {

class InstrumentLink;
class RunObserver;
class RunToolkit;

struct RunContext {
  RunState& state;
  RunWindow& window;
  RunToolkit& toolkit;
  InstrumentLink& link;
  // The address and timeout texts as they stand when a session is opened.
  std::function<CommTexts()> commTexts;
  RunPhase phase = RunPhase::Idle;
  RunObserver* observer = nullptr;
};

void MessageWrite(RunWindow& window, const QByteArray& message);
void ErrorWrite(RunWindow& window, const QByteArray& message);
void ClearMessage(RunWindow& window);

// The pause before each line's write in an automatic run.
inline constexpr std::chrono::nanoseconds kPauseBeforeWrite{50'000'000};
// Returns once the toolkit's clock has reached `deadline`; lets no window events run.
void PauseUntil(RunToolkit& toolkit, std::chrono::steady_clock::time_point deadline);

// A record as panes and boxes show it: decoded, its control characters shown as nothing. The
// string has room for `spare` more characters, so that a caller adding them copies nothing.
QString DisplayText(const QByteArray& record, qsizetype spare = 0);

// "Line #: <n> Error: <detail>"
QByteArray ErrorRecord(int lineNumber, const QByteArray& detail);
// The details of a line whose error query failed or came back empty, and of a failed write.
QByteArray NoReplyDetail(std::int32_t status);
QByteArray EmptyReplyDetail();
QByteArray WriteFailedDetail(std::int32_t status);

// How many more times a line's error query is repeated while it answers an error, so that
// every error a line queued is reported against that line.
inline constexpr int kMaxRepeatedQueries = 32;

struct ErrorQueueReport {
  // The detail of every error read, in order, then that of a failed or empty answer.
  QList<QByteArray> details;
  // The instrument answered every query; false when the last query failed or came back empty.
  bool answered = true;
};

// Asks the error queue until it answers 0, fails, answers nothing, or the bound is reached.
ErrorQueueReport DrainErrorQueue(RunContext& run);

// The enabled state of every run control, to put back when a run cannot start.
class ControlSnapshot {
 public:
  explicit ControlSnapshot(const RunWindow& window);
  void Restore(RunWindow& window) const;

 private:
  std::array<bool, kRunControls.size()> enabled_{};
};

// The controls as Stop leaves them: only Reset and Exit.
void SetStoppedControls(RunWindow& window);

// Closes a session still open from an earlier run, then opens one with the current texts.
// On failure shows the box, leaves nothing open and returns false.
bool OpenSession(RunContext& run);
// Closes the session, showing the communication box when a close fails.
void CloseSession(RunContext& run);

}  // namespace corvload
