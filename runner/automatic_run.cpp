#include "runner/automatic_run.h"

#include "link/instrument_link.h"
#include "link/parse_leading_number.h"
#include "link/status_reference.h"
#include "runner/run_toolkit.h"
#include "runner/script_file.h"

namespace corvload {

namespace {
constexpr float kPauseBeforeWrite = 0.05f;
constexpr char kSubscriptOutOfRange[] = "Subscript out of range";
}  // namespace

void AutomaticRun::Run() {
  RunWindow& window = run_.window;
  RunState& state = run_.state;
  RunToolkit& toolkit = run_.toolkit;
  const ControlSnapshot before(window);

  window.SetEnabled(Control::optSingleStep, false);
  window.SetEnabled(Control::cmdBrowse, false);
  window.SetEnabled(Control::cmdExit, true);
  window.SetEnabled(Control::cmdSend, false);
  window.SetEnabled(Control::cmdStep, false);
  window.SetEnabled(Control::cmdStop, true);
  errorCount_ = 0;

  // A script that cannot be read is never sent, not even in part.
  if (ReadTextFile(run_) == ReadResult::Failed) {
    if (toolkit.ProgramEnding()) return;
    before.Restore(window);
    window.SetFocus(Control::cmdSend);
    return;
  }
  if (toolkit.ProgramEnding()) return;
  run_.link.InitializeComm();

  const int last = state.LastLineIndex;
  for (int i = 0; i <= last; ++i) {
    if (i > kMaxScriptLines - 1) return FailureExit(kSubscriptOutOfRange);
    const QByteArray& line = state.ScriptLines[static_cast<std::size_t>(i)];
    MessageWrite(window, line);
    toolkit.ProcessEvents();
    if (toolkit.ProgramEnding()) return;
    Wait(toolkit, kPauseBeforeWrite);

    run_.link.SendCommandLine(line);
    if (state.LastStatus < 0) return WriteFailureExit();

    // A fresh buffer for every answer, so that a missing answer never passes for an old one.
    state.ReplyBuffer.FillBlanks();
    const ViStatus queryStatus = run_.link.QueryInstrumentError();
    QByteArray failure;
    if (queryStatus < 0) {
      failure = NoReplyDetail(queryStatus);
    } else if (ParseLeadingNumber(state.ReplyBuffer.Bytes()) != 0) {
      failure = state.ReplyBuffer.Left(24);
    }
    if (!failure.isNull() && !RecordLine(i, failure)) return;
    if (state.StopRequested) return run_.link.UnInitializeComm();
  }
  NormalEnd();
}

bool AutomaticRun::RecordLine(int index, const QByteArray& detail) {
  RunState& state = run_.state;
  run_.toolkit.Beep();
  ++errorCount_;
  QByteArray& record = state.ErrorLines[static_cast<std::size_t>(index)];
  record = ErrorRecord(index + 1, detail);
  if (errorCount_ > kMaxScriptLines - 1) {
    FailureExit(kSubscriptOutOfRange);
    return false;
  }
  state.ErrorReport[static_cast<std::size_t>(errorCount_)] = record;
  ErrorWrite(run_.window, record);
  return true;
}

// The session stays open and the controls stay as the run set them: Stop is the way on.
void AutomaticRun::WriteFailureExit() { ReportFailedWrite(run_, RunMode::Automatic); }

void AutomaticRun::FailureExit(const QString& description) {
  run_.toolkit.Beep();
  run_.toolkit.ShowMessageBox(description, "Error during Sending", BoxIcon::Critical);
  run_.link.UnInitializeComm();
}

void AutomaticRun::NormalEnd() {
  RunWindow& window = run_.window;
  RunToolkit& toolkit = run_.toolkit;
  run_.link.ReturnToLocal();
  if (run_.state.LastStatus < 0) ReportFailedReturnToLocal(run_);
  run_.link.UnInitializeComm();
  window.SetEnabled(Control::optAutomatic, false);
  window.SetEnabled(Control::cmdStop, false);
  window.SetEnabled(Control::cmdReset, true);
  window.SetEnabled(Control::cmdExit, true);
  toolkit.Beep();
  if (errorCount_ == 0) return ShowConfigurationComplete(toolkit);
  QList<QByteArray> records;
  for (int k = 1; k <= errorCount_; ++k) {
    records << run_.state.ErrorReport[static_cast<std::size_t>(k)];
  }
  ShowFailedLinesSummary(toolkit, records);
}

}  // namespace corvload
