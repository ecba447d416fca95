#pragma once
// The run's one owner: every click that concerns a run comes here, and the phase decides
// whether it acts. The window and the headless program drive runs only through this class.
#include <functional>

#include "runner/automatic_run.h"
#include "runner/run_context.h"
#include "runner/run_controls.h"
#include "runner/single_step_run.h"

namespace corvload {

class Runner {
 public:
  Runner(RunWindow& window, RunToolkit& toolkit, InstrumentLink& link,
         std::function<CommTexts()> commTexts);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  void SetObserver(RunObserver* observer) { context_.observer = observer; }
  // Where each automatic run takes its pause before each line from.
  void SetPause(std::function<std::chrono::milliseconds()> pause) {
    context_.pauseBeforeWrite = std::move(pause);
  }
  // The run's record: its phase, script, position and error records.
  const RunState& State() const { return context_.state; }
  RunPhase Phase() const { return context_.state.Phase; }
  // A run's handler is executing further up the stack; clicks that start things do nothing.
  bool RunOnStack() const { return corvload::RunOnStack(context_.state.Phase); }
  // Stop has been handled and the run has not yet unwound.
  bool StopRequested() const { return context_.state.Phase == RunPhase::Stopping; }
  // A single-step run holds a session between presses.
  bool StepRunActive() const { return context_.state.Phase == RunPhase::StepArmed; }

  // Browse chose a file: it becomes the script, and the window is armed in mode Automatic.
  // False, with nothing changed, while a run is on the stack or armed.
  bool FileChosen(const QString& path);
  void Send() { automatic_.Run(); }
  void Step() { singleStep_.Press(); }
  void Stop() {
    const bool betweenPresses = StepRunActive();
    controls_.Stop();
    if (betweenPresses) singleStep_.StoppedBetweenPresses();
  }
  bool Reset() { return controls_.Reset(); }
  bool AutomaticSelected() { return controls_.AutomaticSelected(); }
  bool SingleStepSelected() { return controls_.SingleStepSelected(); }

 private:
  RunContext context_;
  AutomaticRun automatic_;
  SingleStepRun singleStep_;
  RunControls controls_;
};

}  // namespace corvload
