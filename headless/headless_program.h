#pragma once
// corvload-run from its command line to its exit status: the settings and the VISA chosen as
// the window chooses them, the automatic run, the report.
#include <QString>
#include <QStringList>
#include <functional>

#include "link/visa_backend.h"
#include "settings/settings_store.h"

class QIODevice;

namespace corvload {

// What the program takes from its surroundings; tests give their own.
struct ProgramEnvironment {
  QIODevice& out;
  QIODevice& err;
  // Standard error is a terminal: the progress line is shown unless --quiet.
  bool errIsTerminal = false;
  // The first SIGINT or SIGTERM received, 0 for none.
  std::function<int()> pendingInterrupt;
  SettingsStore store;
  // The value of CORVLOAD_VISA_LIBRARY.
  QString visaVariable;
  std::function<VisaBackend(const InterfaceChoice&)> makeBackend;
  // Standard input, read for FILE "-"; none: standard input is empty.
  QIODevice* in = nullptr;
  // Standard output is a terminal: when it shows the report, and standard error is the same
  // terminal, the failing lines are not told twice.
  bool outIsTerminal = false;
};

// `arguments` starts with the program's name. Returns the exit status.
int RunProgram(const QStringList& arguments, ProgramEnvironment& environment);

}  // namespace corvload
