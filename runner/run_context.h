#pragma once
// Everything a run works on, and the small operations the runs and the run controls share.
#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "link/comm_settings.h"
#include "runner/run_observer.h"
#include "runner/run_state.h"
#include "runner/run_window.h"

namespace corvload {

class InstrumentLink;
class RunToolkit;

struct RunContext {
  RunWindow& window;
  RunToolkit& toolkit;
  InstrumentLink& link;
  // The address and timeout texts as they stand when a session is opened.
  std::function<CommTexts()> commTexts;
  RunState state = {};
  RunObserver* observer = nullptr;
  // The pause before each line's write in an automatic run, asked when the run starts; when
  // empty, kPauseBeforeWrite.
  std::function<std::chrono::milliseconds()> pauseBeforeWrite = {};
};

void MessageWrite(RunWindow& window, const QByteArray& message);
void ErrorWrite(RunWindow& window, const QByteArray& message);
void ClearMessage(RunWindow& window);

// The pause before each line's write in an automatic run, unless the operator set another.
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
QByteArray NoAnswerDetail();

// "Before line 1 Error: <detail>": an error that was in the queue before the run sent anything.
QByteArray PendingErrorRecord(const QByteArray& detail);

// Bytes as one readable line: control characters as \n, \r, \t or \xNN.
QByteArray VisibleControls(QByteArrayView bytes);
// An answer without its line end (LF or CR LF).
QByteArray WithoutLineEnd(QByteArrayView answer);
// The command pane's entry for a query line once it is answered: "*IDN?  →  <answer>".
QByteArray AnsweredLineEntry(const QByteArray& line, const QByteArray& answer);

// A line whose first non-blank character is '#': shown, never sent.
bool IsCommentLine(const QByteArray& line);

// How many more times a line's error query is repeated while it answers an error, so that
// every error a line queued is recorded against that line.
inline constexpr int kMaxRepeatedQueries = 32;

struct ErrorQueueDrain {
  // The detail of every error read, in order, then that of a failed, empty, endless or
  // unexpected answer.
  QList<QByteArray> details;
  // The instrument answered every query; false when the last query failed, came back empty or
  // did not end in time.
  bool answered = true;
};

// What an answer to the error query says: an error queue answers an optionally signed whole
// number, then a comma or nothing more.
enum class ErrorQueueReading { NoError, Error, Unexpected };
ErrorQueueReading ReadErrorQueueAnswer(QByteArrayView answer);

// Asks the error queue until it answers 0, fails, answers nothing or something that is not an
// error-queue answer, or the bound is reached.
ErrorQueueDrain DrainErrorQueue(RunContext& run);

// What a written line brought back: its answer when it is a query line, then its error queue.
struct LineReply {
  std::optional<QByteArray> answer;  // as read, its line end included
  ErrorQueueDrain queue;             // the no-answer detail, if any, comes first
};
// Reads a query line's answer (showing it beside the line in the command pane), then drains
// the error queue.
LineReply CollectReply(RunContext& run, const QByteArray& line);

// What a written line's reply makes of it: Ok when it brought no detail, NoReply when its one
// detail is that the error query went unanswered, else Error.
LineOutcome OutcomeOf(const ErrorQueueDrain& drained);

// Right after a session opens: drains the errors earlier use left in the queue, shows them in
// the error pane and keeps them in PendingErrors, apart from the lines' records.
void DrainPendingErrors(RunContext& run);

// Tells the observer, if any, how the run ended: the lines from index LinesTold up to
// LineCount were never reached and are told as not sent first.
void FinishObservedRun(RunContext& run, RunVerdict verdict);

// The records of the closing summary: errors pending before line 1, then the lines' records.
QList<QByteArray> SummaryRecords(const RunState& state);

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
// Closes the session, showing the communication box and returning false when a close fails.
bool CloseSession(RunContext& run);

}  // namespace corvload
