/*
 * Sends a whole script in one call to Run, from reading the file to the closing box. Run sets the
 * controls, reads the script, opens the session and drains old errors before SendLine takes the
 * lines in turn; StopExit, WriteFailureExit or NormalEnd then finishes. The phase in the shared
 * state steers this: events handled during the run can set it to Stopping, which Run looks at
 * between lines. Once the program is found to be ending, the run returns without telling the
 * observer an end.
 */
#include "runner/automatic_run.h"

#include "link/instrument_link.h"
#include "runner/run_boxes.h"
#include "runner/run_toolkit.h"
#include "runner/script_file.h"

namespace corvload {

namespace {
std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start,
                                std::chrono::steady_clock::time_point end) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
}
}  // namespace

void AutomaticRun::Run() {
  // A second call while a run is under way changes nothing, which matters because the run handles
  // window events as it goes.
  if (run_.state.Phase != RunPhase::Idle) return;
  RunWindow& window = run_.window;
  RunState& state = run_.state;
  RunToolkit& toolkit = run_.toolkit;
  // Taken before the controls change, so that a run that cannot start puts back what the operator
  // had.
  const ControlSnapshot before(window);

  window.SetEnabled(Control::optSingleStep, false);
  window.SetEnabled(Control::cmdBrowse, false);
  window.SetEnabled(Control::cmdExit, true);
  window.SetEnabled(Control::cmdSend, false);
  window.SetEnabled(Control::cmdStep, false);
  window.SetEnabled(Control::cmdStop, true);
  state.ErrorReport.clear();
  state.PendingErrors.clear();
  state.LinesTold = 0;
  state.LineCount = 0;
  pause_ = run_.pauseBeforeWrite ? run_.pauseBeforeWrite() : kPauseBeforeWrite;

  // A script that cannot be read is never sent, not even in part.
  state.Phase = RunPhase::Reading;
  const ReadResult read = ReadTextFile(run_);
  if (toolkit.ProgramEnding()) return;
  if (read == ReadResult::Stopped) return StopExit();
  if (read == ReadResult::Failed) {
    run_.state.Phase = RunPhase::Idle;
    before.Restore(window);
    window.SetFocus(Control::cmdSend);
    return FinishObservedRun(run_, RunVerdict::Unreadable);
  }
  state.LineCount = static_cast<int>(state.ScriptLines.size());
  if (run_.observer) run_.observer->RunStarted(state.LineCount);

  run_.state.Phase = RunPhase::Running;
  if (!OpenSession(run_)) {
    if (toolkit.ProgramEnding()) return;
    run_.state.Phase = RunPhase::Idle;
    before.Restore(window);
    window.SetFocus(Control::cmdSend);
    return FinishObservedRun(run_, RunVerdict::Failed);
  }
  DrainPendingErrors(run_);
  lastAnswer_ = toolkit.Now();

  for (int i = 0; i < state.LineCount; ++i) {
    // False means the run has already been finished after a failed write or the program is ending,
    // so no other exit may follow.
    if (!SendLine(i)) return;
    // Also looked at after the last line: a Stop during it ends the run as interrupted, not
    // complete.
    if (state.Phase == RunPhase::Stopping) return StopExit();
  }
  NormalEnd();
}

bool AutomaticRun::SendLine(int index) {
  RunToolkit& toolkit = run_.toolkit;
  RunState& state = run_.state;
  const QByteArray line = state.ScriptLines[index];
  MessageWrite(run_.window, line);
  if (run_.observer) run_.observer->LineStarted(index + 1);
  if (IsCommentLine(line)) {
    if (run_.observer) run_.observer->LineFinished({index + 1, line, LineOutcome::Comment, {}, {}});
    ++state.LinesTold;
    return true;
  }
  // A Stop handled here does not hold this line back; Run acts on it once the line is done.
  toolkit.ProcessEvents();
  if (toolkit.ProgramEnding()) return false;

  // At least the pause between the previous answer and this write; the window's work above
  // overlaps it.
  PauseUntil(toolkit, lastAnswer_ + pause_);
  // Taken after the pause, so the observer's time for the line runs from the write to the end of
  // the error query.
  const auto written = toolkit.Now();
  const ViStatus status = run_.link.WriteLine(line);
  if (status < 0) {
    WriteFailureExit(status);
    return false;
  }

  const LineReply reply = CollectReply(run_, line);
  const ErrorQueueDrain& drained = reply.queue;
  lastAnswer_ = toolkit.Now();
  for (const QByteArray& detail : drained.details) {
    const QByteArray record = ErrorRecord(index + 1, detail);
    toolkit.Beep();
    state.ErrorReport << record;
    ErrorWrite(run_.window, record);
  }
  if (run_.observer) {
    run_.observer->LineFinished({index + 1, line, OutcomeOf(drained), drained.details,
                                 Since(written, lastAnswer_), reply.answer});
  }
  ++state.LinesTold;
  return !toolkit.ProgramEnding();
}

// Stop is final: the session is closed after the line in progress, and the controls Stop
// stands for come on only now that the run has unwound.
void AutomaticRun::StopExit() {
  // A Stop while the script is being read comes before this run has opened a session.
  if (run_.link.IsOpen()) CloseSession(run_);
  run_.state.Phase = RunPhase::Idle;
  SetStoppedControls(run_.window);
  FinishObservedRun(run_, RunVerdict::Interrupted);
}

// The session stays open and the controls stay as the run set them: Stop is the way on, and
// closes it. A Stop handled before the write has already asked for that.
void AutomaticRun::WriteFailureExit(ViStatus status) {
  // A line is counted in LinesTold once it is done, so while one is in progress the count is that
  // line's index.
  const int index = run_.state.LinesTold;
  ShowFailedWrite(run_.toolkit, run_.link, status, RunMode::Automatic);
  if (run_.observer) {
    run_.observer->LineFinished({index + 1,
                                 run_.state.ScriptLines[index],
                                 LineOutcome::WriteFailed,
                                 {WriteFailedDetail(status)},
                                 {}});
  }
  ++run_.state.LinesTold;
  if (run_.toolkit.ProgramEnding()) return;
  if (run_.state.Phase == RunPhase::Stopping) {
    CloseSession(run_);
    SetStoppedControls(run_.window);
  }
  run_.state.Phase = RunPhase::Idle;
  FinishObservedRun(run_, RunVerdict::Failed);
}

void AutomaticRun::NormalEnd() {
  RunWindow& window = run_.window;
  RunToolkit& toolkit = run_.toolkit;
  bool failed = false;
  const ViStatus local = run_.link.ReturnToLocal();
  if (local < 0) {
    failed = true;
    ShowFailedReturnToLocal(toolkit, run_.link, local);
  }
  if (toolkit.ProgramEnding()) return;
  if (run_.link.Close() < 0) {
    failed = true;
    ShowCommunicationFailure(toolkit, run_.link.LastFailure());
  }
  if (toolkit.ProgramEnding()) return;
  window.SetEnabled(Control::optAutomatic, false);
  window.SetEnabled(Control::cmdStop, false);
  window.SetEnabled(Control::cmdReset, true);
  window.SetEnabled(Control::cmdExit, true);
  toolkit.Beep();
  const QList<QByteArray>& records = run_.state.ErrorReport;
  if (records.isEmpty()) {
    ShowConfigurationComplete(toolkit);
  } else {
    ShowFailedLinesSummary(toolkit, SummaryRecords(run_.state));
  }
  run_.state.Phase = RunPhase::Idle;
  FinishObservedRun(run_, failed              ? RunVerdict::Failed
                          : records.isEmpty() ? RunVerdict::Complete
                                              : RunVerdict::Errors);
}

}  // namespace corvload
