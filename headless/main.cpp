// corvload-run: the automatic run without a window, for test stations and scripts.
#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>

#include "common/version.h"
#include "headless/console.h"
#include "headless/headless_program.h"
#include "headless/interrupt.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  // A network instrument that goes away fails the call that wrote to it, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication::setApplicationName("corvload-run");
  QCoreApplication::setOrganizationName("Corvload");
  QCoreApplication::setApplicationVersion(CORVLOAD_VERSION);
  corvload::InstallInterruptHandlers();

  QFile in;
  QFile out;
  QFile err;
  if (!out.open(stdout, QIODevice::WriteOnly) || !err.open(stderr, QIODevice::WriteOnly)) {
    return 2;
  }
  // Read only for FILE "-"; a closed standard input reads as empty.
  const bool hasInput = in.open(stdin, QIODevice::ReadOnly);
  corvload::ProgramEnvironment environment{
      out,
      err,
      corvload::StandardErrorIsTerminal(),
      corvload::PendingInterrupt,
      corvload::SettingsStore::ForCurrentUser(),
      qEnvironmentVariable(corvload::kVisaLibraryVariable),
      [](const corvload::InterfaceChoice& choice) { return corvload::MakeVisaBackend(choice); },
      hasInput ? &in : nullptr,
      corvload::StandardOutputIsTerminal(),
  };
  return corvload::RunProgram(QCoreApplication::arguments(), environment);
}
