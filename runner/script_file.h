#pragma once
#include "runner/run_context.h"

namespace corvload {

enum class ReadResult { Read, Failed, Stopped };

// Fills ScriptLines from the file at ScriptPath and sets LastLineIndex, letting window events
// run once per line read. Shows the unreadable-file box when the file cannot be read or holds
// more than 511 lines (Failed); reports Stopped when Stop or Exit was handled meanwhile.
ReadResult ReadTextFile(RunContext& run);

}  // namespace corvload
