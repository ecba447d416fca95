#pragma once
#include <QList>

#include "runner/run_context.h"

namespace corvload {

// One script line per press of Step. The position lives in StepIndex between presses.
class SingleStepRun {
 public:
  explicit SingleStepRun(RunContext run) : run_(run) {}
  void Press();

 private:
  bool StartRun();
  void SendCurrentLine();
  void Record(const QByteArray& detail);
  void EndRun();
  void UnexpectedFailure();

  RunContext run_;
  bool pressing_ = false;
  QList<QByteArray> failedLines_;  // this run's records, in the order they occurred
};

}  // namespace corvload
