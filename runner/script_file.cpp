/*
 * Loads the script into the run's state and turns the reader's status into a result, showing the
 * box for a refused file.
 */
#include "runner/script_file.h"

#include "runner/run_boxes.h"
#include "runner/run_toolkit.h"
#include "runner/script_reader.h"

namespace corvload {

ReadResult ReadTextFile(RunContext& run) {
  RunState& state = run.state;
  ScriptText script = ReadScriptFile(state.ScriptPath, [&run] {
    run.toolkit.ProcessEvents();
    return !run.toolkit.ProgramEnding() && run.state.Phase != RunPhase::Stopping;
  });
  if (script.status == ScriptReadStatus::Interrupted) return ReadResult::Stopped;
  if (script.status != ScriptReadStatus::Read) {
    state.LastLineIndex = 0;
    ShowUnreadableFile(run.toolkit, UnreadableFileCause(state.ScriptPath, script.problem));
    return ReadResult::Failed;
  }
  state.ScriptLines = std::move(script.lines);
  // An index, not a count: 511 lines give 510. The reader refuses a file without lines, so it is
  // at least 0.
  state.LastLineIndex = static_cast<std::int16_t>(state.ScriptLines.size() - 1);
  return ReadResult::Read;
}

}  // namespace corvload
