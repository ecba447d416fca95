#include <QApplication>
#include <QFont>
#include <QIcon>
#include <csignal>
#include <cstdio>

#include "link/visa_backend.h"
#include "settings/setting_names.h"
#include "settings/settings_store.h"
#include "ui/frm_main.h"
#include "ui/qt_toolkit.h"
#include "ui/termination_signals.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // A network instrument that goes away fails the call that wrote to it, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication::setApplicationName("Corvload");
  QApplication::setOrganizationName("Corvload");
  QApplication::setApplicationVersion("1.00");
  QApplication::setWindowIcon(QIcon(":/corvload.png"));
  // The layout uses "MS Sans Serif"; where it is missing a common sans-serif face
  // takes its place at the same sizes.
  QFont::insertSubstitutions("MS Sans Serif",
                             {"Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans", "Arial"});

  corvload::SettingsStore store = corvload::SettingsStore::ForCurrentUser();
  corvload::VisaBackend backend = corvload::MakeVisaBackendFromEnvironment(
      {}, store.ReadSetting(corvload::kSettingsApplication, corvload::kSettingsSection,
                            corvload::kInterfaceSetting, QString()));
  std::fprintf(stderr, "Corvload: VISA: %s\n", qPrintable(backend.description));
  if (!backend.error.isEmpty()) std::fprintf(stderr, "Corvload: %s\n", qPrintable(backend.error));
  corvload::QtToolkit toolkit;
  corvload::frmMain window(*backend.visa, toolkit, store, backend.caption);
  // SIGTERM and SIGINT end the program as Exit does.
  corvload::TerminationSignals terminationSignals([&window, &toolkit] {
    if (!toolkit.ProgramEnding()) window.ExitProgram();
  });
  // "corvload FILE" starts with FILE chosen, as if Browsed (the desktop's "Open with").
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) window.ChooseFile(arguments.at(1));
  window.show();
  return QApplication::exec();
}
