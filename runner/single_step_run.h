#pragma once
#include "runner/run_context.h"

namespace corvload {

// One script line per press of Step. Between presses the run holds its session (phase
// StepArmed) and its position in StepIndex.
class SingleStepRun {
 public:
  explicit SingleStepRun(RunContext& run) : run_(run) {}
  void Press();
  // Stop closed the session between two presses: the run has ended there.
  void StoppedBetweenPresses() { FinishObservedRun(run_, RunVerdict::Interrupted); }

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
  // Tells the observer, as an automatic run does, of a line's outcome.
  void TellObserver(const LineResult& result);
  // The comments shown with the next command are told once it is sent (or the run reaches
  // its end), so that a run stopped before it tells them as an automatic run would: not sent.
  void TellCommentsBefore(int index);

  RunContext& run_;
  bool writeFailed_ = false;
};

}  // namespace corvload
