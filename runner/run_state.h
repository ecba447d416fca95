#pragma once
// The main window's run record: what a run reads, sends and remembers. Kept as long as the
// window lives.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

#include "link/link_state.h"

namespace corvload {

// A script holds at most this many lines.
inline constexpr int kMaxScriptLines = 511;

struct RunState : LinkState {
  std::int16_t StepIndex = 0;
  std::int16_t LastLineIndex = 0;
  QString ScriptPath;
  QList<QByteArray> ScriptLines;
  // This run's error records, in the order they were read.
  QList<QByteArray> ErrorReport;
  // The records of errors already queued before line 1; they fail no line.
  QList<QByteArray> PendingErrors;
};

}  // namespace corvload
