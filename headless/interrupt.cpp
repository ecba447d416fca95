#include "headless/interrupt.h"

#include <csignal>
#include <cstdlib>

namespace corvload {

namespace {

volatile std::sig_atomic_t g_pending = 0;

extern "C" void NoteInterrupt(int signal) {
  if (g_pending != 0) {
    // Whoever presses Ctrl+C twice does not want to wait for the instrument's timeout.
    std::_Exit(128 + signal);
  }
  g_pending = signal;
}

}  // namespace

void InstallInterruptHandlers() {
  std::signal(SIGINT, NoteInterrupt);
  std::signal(SIGTERM, NoteInterrupt);
#ifdef SIGHUP
  // A closed terminal or an ended remote login must not cost the instrument its clean close.
  std::signal(SIGHUP, NoteInterrupt);
#endif
}

int PendingInterrupt() { return g_pending; }

}  // namespace corvload
