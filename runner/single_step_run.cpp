/*
 * Runs a script one command per press, with the session held open in between. The first press
 * opens the session, reads the file and drains the errors already queued; each press then shows
 * any comment lines, sends one command and collects its reply. The phase carries the run from
 * press to press: at StepArmed the next press continues at StepIndex, at Idle it starts anew. Stop
 * or the program's ending can be handled while events run, so both are checked afterwards, and an
 * ending program leaves without closing the session here.
 */
#include "runner/single_step_run.h"

#include "link/instrument_link.h"
#include "runner/run_boxes.h"
#include "runner/run_toolkit.h"
#include "runner/script_file.h"

namespace corvload {

void SingleStepRun::Press() {
  // A press arriving while a run is on the stack (a second click queued during this press's
  // event pass, say) would send a line that never shows in the command pane.
  if (run_.state.Phase != RunPhase::Idle && run_.state.Phase != RunPhase::StepArmed) return;
  if (run_.state.Phase == RunPhase::Idle) {
    run_.state.StepIndex = 0;
    if (!StartRun()) return;
  }
  // The phase is Reading after StartRun and StepArmed after an earlier press. Running makes nested
  // presses return at once and lets Stop only mark the run.
  run_.state.Phase = RunPhase::Running;
  SendCurrentLine();
}

bool SingleStepRun::StartRun() {
  RunState& state = run_.state;
  RunWindow& window = run_.window;
  RunToolkit& toolkit = run_.toolkit;
  // Taken before any control changes, so that a failed opening or an unreadable file puts the
  // controls back as they were.
  const ControlSnapshot before(window);
  state.ErrorReport.clear();
  state.PendingErrors.clear();
  state.LineCount = 0;
  state.LinesTold = 0;
  writeFailed_ = false;
  ClearMessage(window);
  window.SetEnabled(Control::optAutomatic, false);
  window.SetEnabled(Control::cmdBrowse, false);
  window.SetEnabled(Control::cmdExit, true);
  window.SetEnabled(Control::cmdSend, false);
  window.SetEnabled(Control::cmdStop, true);

  run_.state.Phase = RunPhase::Running;
  if (!OpenSession(run_)) {
    if (toolkit.ProgramEnding()) return false;
    run_.state.Phase = RunPhase::Idle;
    before.Restore(window);
    FinishObservedRun(run_, RunVerdict::Failed);
    return false;
  }

  run_.state.Phase = RunPhase::Reading;
  const ReadResult read = ReadTextFile(run_);
  // Must come before the test for Stopped, which the reading also reports when the program is
  // ending: StopExit would then still close the session.
  if (toolkit.ProgramEnding()) return false;
  if (read == ReadResult::Stopped) {
    StopExit();
    return false;
  }
  if (read == ReadResult::Failed) {
    CloseSession(run_);
    run_.state.Phase = RunPhase::Idle;
    before.Restore(window);
    FinishObservedRun(run_, RunVerdict::Unreadable);
    return false;
  }
  state.LineCount = static_cast<int>(state.ScriptLines.size());
  if (run_.observer) run_.observer->RunStarted(state.LineCount);
  DrainPendingErrors(run_);
  if (state.ScriptLines.isEmpty()) {
    run_.state.Phase = RunPhase::Running;
    EndRun();
    return false;
  }
  return true;
}

bool SingleStepRun::ShowComments() {
  RunState& state = run_.state;
  while (state.StepIndex < state.ScriptLines.size() &&
         IsCommentLine(state.ScriptLines[state.StepIndex])) {
    MessageWrite(run_.window, state.ScriptLines[state.StepIndex]);
    ++state.StepIndex;
  }
  return state.StepIndex < state.ScriptLines.size();
}

void SingleStepRun::SendCurrentLine() {
  RunState& state = run_.state;
  RunToolkit& toolkit = run_.toolkit;
  if (!ShowComments()) return EndRun();
  const QByteArray line = state.ScriptLines[state.StepIndex];
  const int number = state.StepIndex + 1;
  // Told before LineStarted, so that the observer gets the lines in script order.
  TellCommentsBefore(state.StepIndex);
  MessageWrite(run_.window, line);
  if (run_.observer) run_.observer->LineStarted(number);
  toolkit.ProcessEvents();
  if (toolkit.ProgramEnding()) return;
  // Stop handled at this press's event pass: the line is not written.
  if (run_.state.Phase == RunPhase::Stopping) return StopExit();

  const auto written = toolkit.Now();
  const ViStatus status = run_.link.WriteLine(line);
  if (status < 0) {
    ShowFailedWrite(toolkit, run_.link, status, RunMode::SingleStep);
    if (toolkit.ProgramEnding()) return;
    Record(WriteFailedDetail(status));
    writeFailed_ = true;
  }
  // After a failed write no reply is awaited; only the error queue is drained, and the run still
  // goes on to the next line.
  const LineReply reply =
      status < 0 ? LineReply{std::nullopt, DrainErrorQueue(run_)} : CollectReply(run_, line);
  const QList<QByteArray>& details = reply.queue.details;
  for (const QByteArray& detail : details) {
    toolkit.Beep();
    Record(detail);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(toolkit.Now() - written);
  QList<QByteArray> errors = details;
  if (status < 0) errors.prepend(WriteFailedDetail(status));
  TellObserver({number, line, status < 0 ? LineOutcome::WriteFailed : OutcomeOf(reply.queue),
                errors, elapsed, reply.answer});

  // With the lines "#a", "X", "#b", the press that sends X finds StepIndex 1 below LastLineIndex
  // 2, steps to 2, shows "#b", reaches 3 and ends the run in the same press.
  if (state.StepIndex >= state.LastLineIndex) return EndRun();
  ++state.StepIndex;
  // The comments before the next command show now; when nothing else is left, the run ends.
  if (!ShowComments()) return EndRun();
  run_.state.Phase = RunPhase::StepArmed;
}

// Takes the line number from StepIndex, so it must be called before the step to the next line.
void SingleStepRun::Record(const QByteArray& detail) {
  const QByteArray record = ErrorRecord(run_.state.StepIndex + 1, detail);
  run_.state.ErrorReport << record;
  ErrorWrite(run_.window, record);
}

void SingleStepRun::EndRun() {
  RunWindow& window = run_.window;
  RunToolkit& toolkit = run_.toolkit;
  window.SetEnabled(Control::optAutomatic, false);
  window.SetEnabled(Control::optSingleStep, false);
  window.SetEnabled(Control::cmdBrowse, false);
  window.SetEnabled(Control::cmdStop, false);
  window.SetEnabled(Control::cmdStep, false);
  window.SetEnabled(Control::cmdReset, true);
  window.SetEnabled(Control::cmdExit, true);
  toolkit.Beep();
  const ViStatus local = run_.link.ReturnToLocal();
  if (local < 0) ShowFailedReturnToLocal(toolkit, run_.link, local);
  if (toolkit.ProgramEnding()) return;
  // Tells of trailing comments, which no later command would report; it needs StepIndex before the
  // reset to 0 below.
  TellCommentsBefore(run_.state.StepIndex);
  const bool failed = local < 0 || writeFailed_;
  if (run_.state.ErrorReport.isEmpty()) {
    ShowConfigurationComplete(toolkit);
  } else {
    ShowFailedLinesSummary(toolkit, SummaryRecords(run_.state));
  }
  run_.state.StepIndex = 0;
  const bool closed = CloseSession(run_);
  run_.state.Phase = RunPhase::Idle;
  // Failed is tested first because a failed write also leaves an error record and would otherwise
  // count as Errors.
  FinishObservedRun(run_, failed || !closed                  ? RunVerdict::Failed
                          : run_.state.ErrorReport.isEmpty() ? RunVerdict::Complete
                                                             : RunVerdict::Errors);
}

void SingleStepRun::StopExit() {
  CloseSession(run_);
  run_.state.Phase = RunPhase::Idle;
  SetStoppedControls(run_.window);
  FinishObservedRun(run_, RunVerdict::Interrupted);
}

void SingleStepRun::TellObserver(const LineResult& result) {
  if (run_.observer) run_.observer->LineFinished(result);
  ++run_.state.LinesTold;
}

void SingleStepRun::TellCommentsBefore(int index) {
  while (run_.state.LinesTold < index) {
    const int i = run_.state.LinesTold;
    TellObserver({i + 1, run_.state.ScriptLines[i], LineOutcome::Comment, {}, {}});
  }
}

}  // namespace corvload
