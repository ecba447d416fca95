#pragma once
#include "runner/run_context.h"

namespace corvload {

// The whole script with one press of Send: each line shown, written after a short pause, and
// followed by the error query; failing lines recorded and listed at the end.
class AutomaticRun {
 public:
  explicit AutomaticRun(RunContext run) : run_(run) {}
  void Run();

 private:
  // False when the record ended the run (more records than the report holds).
  bool RecordLine(int index, const QByteArray& detail);
  void WriteFailureExit();
  void FailureExit(const QString& description);
  void NormalEnd();

  RunContext run_;
  int errorCount_ = 0;
};

}  // namespace corvload
