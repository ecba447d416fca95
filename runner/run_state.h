#pragma once
// The main window's run record: what a run reads, sends and remembers. Zero-filled with the
// window and kept as long as it lives.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

#include "link/link_state.h"

namespace corvload {

// A script holds at most this many lines; the record arrays have exactly this many entries.
inline constexpr int kMaxScriptLines = 511;

struct RunState : LinkState {
  std::int16_t StepIndex = 0;
  std::int16_t LastLineIndex = 0;
  QString ScriptPath;
  std::array<QByteArray, kMaxScriptLines> ScriptLines;
  bool StopRequested = false;
  bool StepRunActive = false;
  std::array<QByteArray, kMaxScriptLines> ErrorLines;
  std::array<QByteArray, kMaxScriptLines> ErrorReport;
};

}  // namespace corvload
