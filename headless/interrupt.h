#pragma once
// SIGINT and SIGTERM end a run the way Stop does: the handler only notes the signal, and the
// run looks at the note between lines. A second signal ends the program at once.
namespace corvload {

void InstallInterruptHandlers();
// The first SIGINT or SIGTERM received since the handlers were installed, or 0.
int PendingInterrupt();

}  // namespace corvload
