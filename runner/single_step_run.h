#pragma once
#include "runner/run_context.h"

namespace corvload {

// One script line per press of Step. Between presses the run holds its session (phase
// StepArmed) and its position in StepIndex.
class SingleStepRun {
 public:
  explicit SingleStepRun(RunContext& run) : run_(run) {}
  void Press();

 private:
  // The first press of a run: clears the panes, opens the session and reads the script.
  // False when there is nothing to send; the press has then ended the run itself.
  bool StartRun();
  // Shows the comment lines from StepIndex on and steps past them; false when no command is
  // left.
  bool ShowComments();
  void SendCurrentLine();
  void Record(const QByteArray& detail);
  void EndRun();
  // Stop was handled during this press: close the session and leave the controls as Stop does.
  void StopExit();

  RunContext& run_;
};

}  // namespace corvload
