#include "runner/run_controls.h"

#include "link/instrument_link.h"

namespace corvload {

bool RunControls::EnableButtons() {
  if (run_.state.Phase != RunPhase::Idle) return false;
  RunWindow& window = run_.window;
  window.SetEnabled(Control::optAutomatic, true);
  window.SetEnabled(Control::optSingleStep, true);
  if (!window.IsSelected(Control::optAutomatic)) {
    window.Select(Control::optAutomatic);
    AutomaticSelected();
  }
  window.SetEnabled(Control::cmdSend, true);
  window.SetEnabled(Control::cmdBrowse, true);
  window.SetEnabled(Control::cmdExit, true);
  window.SetEnabled(Control::cmdStep, false);
  return true;
}

void RunControls::Stop() {
  switch (run_.state.Phase) {
    case RunPhase::Reading:
    case RunPhase::Running:
      // The run on the stack ends after the line in progress and then enables Reset; until it
      // has unwound, nothing may start or resume.
      run_.state.Phase = RunPhase::Stopping;
      for (Control c : {Control::cmdSend, Control::cmdStep, Control::cmdStop, Control::optAutomatic,
                        Control::optSingleStep, Control::cmdReset}) {
        run_.window.SetEnabled(c, false);
      }
      run_.window.SetEnabled(Control::cmdExit, true);
      return;
    case RunPhase::Stopping:
      return;
    case RunPhase::StepArmed:
    case RunPhase::Idle:
      // Between two presses, or after an automatic run that stopped at a failed write: the
      // session is closed here, with no return to local control.
      if (run_.link.IsOpen()) CloseSession(run_);
      run_.state.Phase = RunPhase::Idle;
      SetStoppedControls(run_.window);
      return;
  }
}

bool RunControls::Reset() {
  if (run_.state.Phase != RunPhase::Idle) return false;
  RunWindow& window = run_.window;
  RunState& state = run_.state;
  ClearMessage(window);
  window.SetEnabled(Control::cmdBrowse, true);
  window.SetEnabled(Control::cmdStop, false);
  window.SetEnabled(Control::cmdReset, false);
  window.SetEnabled(Control::optSingleStep, true);
  window.SetEnabled(Control::optAutomatic, true);
  state.StepIndex = 0;
  state.LastLineIndex = 0;
  if (window.IsSelected(Control::optSingleStep)) window.SetEnabled(Control::cmdStep, true);
  if (window.IsSelected(Control::optAutomatic)) window.SetEnabled(Control::cmdSend, true);
  return true;
}

bool RunControls::AutomaticSelected() {
  if (run_.state.Phase != RunPhase::Idle) return false;
  run_.window.SetEnabled(Control::cmdSend, true);
  run_.window.SetEnabled(Control::cmdStep, false);
  run_.window.SetFocus(Control::cmdSend);
  return true;
}

bool RunControls::SingleStepSelected() {
  if (run_.state.Phase != RunPhase::Idle) return false;
  run_.window.SetEnabled(Control::cmdSend, false);
  run_.window.SetEnabled(Control::cmdStep, true);
  run_.window.SetFocus(Control::cmdStep);
  return true;
}

}  // namespace corvload
