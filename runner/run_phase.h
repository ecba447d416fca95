#pragma once
// Where the run stands. Every handler asks the phase before it acts, so that a click handled
// while a run lets events run can neither restart nor resume what Stop has ended.
namespace corvload {

enum class RunPhase {
  // No run on the stack and none holding a session between presses: the window is armed,
  // stopped or finished (a session left open by a failed write is the link's to report).
  Idle,
  // A run on the stack is reading its file.
  Reading,
  // A run on the stack is opening, sending a line or finishing.
  Running,
  // Stop was handled while a run is on the stack: it ends after the line in progress.
  Stopping,
  // A single-step run holds its session between two presses.
  StepArmed,
};

// A run's handler is executing (further up the stack).
inline bool RunOnStack(RunPhase phase) {
  return phase == RunPhase::Reading || phase == RunPhase::Running || phase == RunPhase::Stopping;
}

}  // namespace corvload
