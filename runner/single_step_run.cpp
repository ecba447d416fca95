#include "runner/single_step_run.h"

#include "link/instrument_link.h"
#include "link/parse_leading_number.h"
#include "link/status_reference.h"
#include "runner/run_toolkit.h"
#include "runner/script_file.h"

namespace corvload {

void SingleStepRun::Press() {
  // A second click that arrives while this press lets events run would send a line that never
  // shows in the command pane.
  if (pressing_) return;
  pressing_ = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{pressing_};

  RunState& state = run_.state;
  state.ReplyBuffer.FillBlanks();
  state.StepRunActive = true;
  if (state.StepIndex == 0 && !StartRun()) return;
  if (state.StepIndex < 0 || state.StepIndex > kMaxScriptLines - 1) return UnexpectedFailure();
  SendCurrentLine();
}

// The first press of a run: clears the panes, opens the session and reads the script.
// False when there is nothing to send.
bool SingleStepRun::StartRun() {
  RunState& state = run_.state;
  RunWindow& window = run_.window;
  const ControlSnapshot before(window);
  failedLines_.clear();
  ClearMessage(window);
  window.SetEnabled(Control::optAutomatic, false);
  window.SetEnabled(Control::cmdBrowse, false);
  window.SetEnabled(Control::cmdExit, true);
  window.SetEnabled(Control::cmdSend, false);
  window.SetEnabled(Control::cmdStop, true);

  // A session left open by an earlier run is replaced, so this run uses the current settings.
  if (!state.SessionClosed) run_.link.UnInitializeComm();
  run_.link.InitializeComm();

  if (ReadTextFile(run_) == ReadResult::Failed) {
    if (run_.toolkit.ProgramEnding()) return false;
    // The session this press opened, unless a Stop during the reading closed it already.
    if (!state.SessionClosed) run_.link.UnInitializeComm();
    before.Restore(window);
    return false;
  }
  if (run_.toolkit.ProgramEnding()) return false;
  if (state.LastLineIndex < 0) {
    EndRun();
    return false;
  }
  return true;
}

void SingleStepRun::SendCurrentLine() {
  RunState& state = run_.state;
  RunToolkit& toolkit = run_.toolkit;
  MessageWrite(run_.window, state.ScriptLines[static_cast<std::size_t>(state.StepIndex)]);
  toolkit.ProcessEvents();
  // Exit ends everything; Stop has closed the session under this press.
  if (toolkit.ProgramEnding() || state.StopRequested) return;

  const QByteArray& line = state.ScriptLines[static_cast<std::size_t>(state.StepIndex)];
  run_.link.SendCommandLine(line);
  if (state.LastStatus < 0) {
    const ViStatus status = state.LastStatus;
    ReportFailedWrite(run_, RunMode::SingleStep);
    Record(WriteFailedDetail(status));
  }

  const ViStatus queryStatus = run_.link.QueryInstrumentError();
  if (queryStatus < 0) {
    toolkit.Beep();
    Record(NoReplyDetail(queryStatus));
  } else if (ParseLeadingNumber(state.ReplyBuffer.Bytes()) != 0) {
    toolkit.Beep();
    Record(state.ReplyBuffer.Left(24));
  }

  if (state.StepIndex == state.LastLineIndex) return EndRun();
  ++state.StepIndex;
}

void SingleStepRun::Record(const QByteArray& detail) {
  RunState& state = run_.state;
  QByteArray& record = state.ErrorLines[static_cast<std::size_t>(state.StepIndex)];
  record = ErrorRecord(state.StepIndex + 1, detail);
  failedLines_ << record;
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
  run_.link.ReturnToLocal();
  if (run_.state.LastStatus < 0) ReportFailedReturnToLocal(run_);
  if (failedLines_.isEmpty()) {
    ShowConfigurationComplete(toolkit);
  } else {
    ShowFailedLinesSummary(toolkit, failedLines_);
  }
  run_.state.StepIndex = 0;
  run_.link.UnInitializeComm();
}

void SingleStepRun::UnexpectedFailure() { ShowCommunicationFailure(run_.toolkit); }

}  // namespace corvload
