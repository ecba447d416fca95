#pragma once
// SIGINT, SIGTERM and SIGHUP end a run the way Stop does: the handler only notes the signal, and
// the run looks at the note between lines. A second signal ends the program at once.
namespace corvload {

void InstallInterruptHandlers();
// The first SIGINT, SIGTERM or SIGHUP received since the handlers were installed, or 0.
int PendingInterrupt();

}  // namespace corvload
