#pragma once
// The run's record: where the run stands, the script it reads, how far it got and the error
// records it made. The runner owns the one copy; the window, corvload-run and the reports read it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

#include "runner/run_phase.h"

namespace corvload {

// A script holds at most this many lines.
inline constexpr int kMaxScriptLines = 511;

struct RunState {
  RunPhase Phase = RunPhase::Idle;
  std::int16_t StepIndex = 0;
  std::int16_t LastLineIndex = 0;
  QString ScriptPath;
  QList<QByteArray> ScriptLines;
  // The lines of this run's file, and how many of them the observer has been told about.
  int LineCount = 0;
  int LinesTold = 0;
  // This run's error records, in the order they were read.
  QList<QByteArray> ErrorReport;
  // The records of errors already queued before line 1; they fail no line.
  QList<QByteArray> PendingErrors;
};

}  // namespace corvload
