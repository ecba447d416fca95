#pragma once
#include "runner/run_context.h"

namespace corvload {

// Arming the window after a file is chosen, Stop, Reset and the two mode options.
class RunControls {
 public:
  explicit RunControls(RunContext run) : run_(run) {}

  void EnableButtons();
  void Stop();
  void Reset();
  void AutomaticSelected();
  void SingleStepSelected();

 private:
  RunContext run_;
};

}  // namespace corvload
