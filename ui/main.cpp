#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/termination_signals.h"
#include "common/version.h"
#include "link/visa_backend.h"
#include "runner/run_boxes.h"
#include "runner/script_reader.h"
#include "settings/settings_store.h"
#include "settings/stored_settings.h"
#include "ui/frm_main.h"
#include "ui/qt_toolkit.h"
#include "ui/window_command_line.h"

namespace {

constexpr int kNoDisplayStatus = 1;
QString startupWarnings;

// While the application object is made, the toolkit's complaints are kept; if it gives up (no
// display), one line says why instead of its abort.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    startupWarnings += message + '\n';
    return;
  }
  const QString why =
      qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
              qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
          ? QStringLiteral("no display: DISPLAY is not set")
          : "no display could be opened: " + QString(startupWarnings).replace('\n', ' ').trimmed();
  std::fputs(qPrintable(corvload::NoDisplayText(why)), stderr);
  std::_Exit(kNoDisplayStatus);
}

}  // namespace

int main(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const corvload::WindowCommandLine commandLine = corvload::ParseWindowCommandLine(arguments);
  switch (commandLine.action) {
    case corvload::WindowCommandLine::Action::Help:
    case corvload::WindowCommandLine::Action::Version:
      std::fputs(qPrintable(commandLine.text), stdout);
      return 0;
    case corvload::WindowCommandLine::Action::UsageError:
      std::fputs(qPrintable(commandLine.text), stderr);
      return 2;
    case corvload::WindowCommandLine::Action::Open:
      break;
  }

  const QtMessageHandler defaultHandler = qInstallMessageHandler(StartupMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(defaultHandler);
  if (!startupWarnings.isEmpty()) std::fputs(qPrintable(startupWarnings), stderr);
  // A network instrument that goes away fails the call that wrote to it, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication::setApplicationName("Corvload");
  QApplication::setOrganizationName("Corvload");
  QApplication::setApplicationVersion(CORVLOAD_VERSION);
  QApplication::setWindowIcon(QIcon(":/corvload.png"));
  // The layout uses "MS Sans Serif"; where it is missing a common sans-serif face
  // takes its place at the same sizes.
  QFont::insertSubstitutions("MS Sans Serif",
                             {"Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans", "Arial"});

  corvload::SettingsStore store = corvload::SettingsStore::ForCurrentUser();
  const QString setting = corvload::StoredSettings(&store).Interface();
  const corvload::InterfaceSource source =
      corvload::ResolveInterface({}, qEnvironmentVariable(corvload::kVisaLibraryVariable), setting);
  corvload::VisaBackend backend = corvload::MakeVisaBackend(source.text);
  std::fprintf(stderr, "Corvload: VISA: %s\n", qPrintable(backend.description));
  if (!backend.error.isEmpty()) std::fprintf(stderr, "Corvload: %s\n", qPrintable(backend.error));
  corvload::QtToolkit toolkit;
  corvload::frmMain window(*backend.visa, toolkit, store, backend.caption);
  // The interface string as corvload-run names it in its reports.
  const corvload::InterfaceDetails details = corvload::DescribeInterface(source, backend);
  window.SetInterfaceInUse({details.text, backend.description, backend.caption});
  // SIGTERM and SIGINT end the program as Exit does.
  corvload::TerminationSignals terminationSignals([&window, &toolkit] {
    if (!toolkit.ProgramEnding()) window.ExitProgram();
  });
  window.SetInterfaceDetails(details);
  // "corvload FILE" starts with FILE chosen, as if Browsed (the desktop's "Open with"). A FILE
  // that cannot be read is said at once, with why, rather than at the first Send.
  if (!commandLine.file.isEmpty()) {
    window.ChooseFile(commandLine.file);
    const corvload::ScriptText script = corvload::ReadScriptFile(commandLine.file, {});
    if (script.status != corvload::ScriptReadStatus::Read) {
      const corvload::FailureCause failure =
          corvload::UnreadableFileCause(commandLine.file, script.problem);
      QTimer::singleShot(0, &window,
                         [&toolkit, failure] { corvload::ShowUnreadableFile(toolkit, failure); });
    }
  }
  window.show();
  return QApplication::exec();
}
