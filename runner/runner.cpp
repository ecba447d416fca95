/*
 * Hands one shared run context to the automatic run, the single-step run and the controls, so that
 * all three act on the same phase and script.
 */
#include "runner/runner.h"

namespace corvload {

Runner::Runner(RunWindow& window, RunToolkit& toolkit, InstrumentLink& link,
               std::function<CommTexts()> commTexts)
    : context_{window, toolkit, link, std::move(commTexts)},
      automatic_(context_),
      singleStep_(context_),
      controls_(context_) {}

bool Runner::FileChosen(const QString& path) {
  if (context_.state.Phase != RunPhase::Idle) return false;
  context_.state.ScriptPath = path;
  return controls_.EnableButtons();
}

}  // namespace corvload
