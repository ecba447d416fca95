#include "runner/run_controls.h"

#include "link/instrument_link.h"

namespace corvload {

void RunControls::EnableButtons() {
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
}

void RunControls::Stop() {
  RunWindow& window = run_.window;
  run_.state.StopRequested = true;
  window.SetEnabled(Control::cmdReset, true);
  window.SetEnabled(Control::cmdExit, true);
  window.SetEnabled(Control::cmdSend, false);
  window.SetEnabled(Control::cmdStep, false);
  window.SetEnabled(Control::cmdStop, false);
  window.SetEnabled(Control::optAutomatic, false);
  window.SetEnabled(Control::optSingleStep, false);
  // An automatic run closes its own session after the line in progress.
  if (run_.state.StepRunActive) run_.link.UnInitializeComm();
}

void RunControls::Reset() {
  RunWindow& window = run_.window;
  RunState& state = run_.state;
  state.StopRequested = false;
  state.StepRunActive = false;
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
}

void RunControls::AutomaticSelected() {
  run_.window.SetEnabled(Control::cmdSend, true);
  run_.window.SetEnabled(Control::cmdStep, false);
  run_.window.SetFocus(Control::cmdSend);
}

void RunControls::SingleStepSelected() {
  run_.window.SetEnabled(Control::cmdSend, false);
  run_.window.SetEnabled(Control::cmdStep, true);
  run_.window.SetFocus(Control::cmdStep);
}

}  // namespace corvload
