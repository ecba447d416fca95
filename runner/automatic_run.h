#pragma once
#include "runner/run_context.h"
#include "runner/run_observer.h"
#include "visa/visa.h"

namespace corvload {

// The whole script with one press of Send: each line shown, written once the pause since the
// previous answer has passed, and followed by the error query; failing lines recorded and
// listed at the end.
class AutomaticRun {
 public:
  explicit AutomaticRun(RunContext& run) : run_(run) {}
  void Run();

 private:
  // Sends one line and drains its error queue. False when the write failed.
  bool SendLine(int index);
  void StopExit();
  void WriteFailureExit(ViStatus status);
  void NormalEnd();

  RunContext& run_;
  std::chrono::steady_clock::time_point lastAnswer_{};
  std::chrono::nanoseconds pause_ = kPauseBeforeWrite;
};

}  // namespace corvload
