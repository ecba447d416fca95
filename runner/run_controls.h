#pragma once
#include "runner/run_context.h"

namespace corvload {

// Arming the window after a file is chosen, Stop, Reset and the two mode options.
class RunControls {
 public:
  explicit RunControls(RunContext& run) : run_(run) {}

  // Each returns false, having done nothing, when the phase does not allow it.
  bool EnableButtons();
  void Stop();
  bool Reset();
  bool AutomaticSelected();
  bool SingleStepSelected();

 private:
  RunContext& run_;
};

}  // namespace corvload
