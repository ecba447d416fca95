#pragma once
#include "runner/run_context.h"

namespace corvload {

enum class ReadResult { Read, Failed };

// Fills ScriptLines from the file at ScriptPath and sets LastLineIndex. A line ends at CR or
// CR LF; a lone LF belongs to the line. Shows its own box when the file cannot be opened or
// read, or holds more than 511 lines, and then reports Failed so that nothing is sent.
// Lets window events run once per line read.
ReadResult ReadTextFile(RunContext& run);

}  // namespace corvload
