#include "headless/headless_program.h"

#include <QFile>
#include <QIODevice>
#include <optional>

#include "headless/console.h"
#include "headless/console_toolkit.h"
#include "headless/headless_window.h"
#include "headless/options.h"
#include "headless/progress_line.h"
#include "headless/report_json.h"
#include "headless/report_junit.h"
#include "headless/report_text.h"
#include "headless/run_record.h"
#include "link/instrument_link.h"
#include "runner/runner.h"
#include "settings/setting_names.h"

namespace corvload {

namespace {

constexpr int kUsageStatus = 2;

// The texts the configuration dialog would hold: the command line's, else the stored ones.
CommTexts ChosenTexts(const RunOptions& options, const SettingsStore& store) {
  CommTexts texts;
  texts.address = options.address.value_or(
      store.ReadSetting(kSettingsApplication, kSettingsSection, kAddressSetting, texts.address));
  texts.timeout = options.timeout.value_or(
      store.ReadSetting(kSettingsApplication, kSettingsSection, kTimeoutSetting, texts.timeout));
  return texts;
}

QByteArray Report(ReportFormat format, const RunReport& report) {
  switch (format) {
    case ReportFormat::Json:
      return JsonReport(report);
    case ReportFormat::Junit:
      return JunitReport(report);
    case ReportFormat::Text:
      break;
  }
  return TextReport(report);
}

void Say(QIODevice& device, const QString& text) {
  device.write(text.toLocal8Bit());
  if (auto* file = qobject_cast<QFileDevice*>(&device)) file->flush();
}

}  // namespace

int RunProgram(const QStringList& arguments, ProgramEnvironment& environment) {
  const CommandLine commandLine = ParseCommandLine(arguments);
  switch (commandLine.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
      Say(environment.out, commandLine.text);
      return 0;
    case CommandLine::Action::UsageError:
      Say(environment.err, commandLine.text);
      return kUsageStatus;
    case CommandLine::Action::Run:
      break;
  }
  const RunOptions& options = commandLine.options;

  // Board GPIB0 is what the window would use, unless the command line names another.
  const InterfaceSource source = ResolveInterface(
      options.interfaceChoice.value_or(QString()), environment.visaVariable,
      environment.store.ReadSetting(kSettingsApplication, kSettingsSection, kInterfaceSetting, {}));
  QString interfaceError;
  const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(source.text, &interfaceError);
  if (!choice && source.origin == InterfaceOrigin::CommandLine) {
    Say(environment.err, "corvload-run: " + interfaceError + '\n');
    return kUsageStatus;
  }

  // The report's file is opened before anything is sent, so that a report that cannot be
  // written never follows a run that happened.
  QFile outputFile(options.output);
  if (!options.output.isEmpty() && !outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    Say(environment.err, "corvload-run: cannot write the report to " + options.output + ": " +
                             outputFile.errorString() + '\n');
    return kUsageStatus;
  }
  QIODevice& reportDevice = options.output.isEmpty() ? environment.out : outputFile;

  Console console(environment.err);
  RunReport report;
  report.file = options.file;
  VisaBackend backend;
  if (choice) {
    backend = environment.makeBackend(*choice);
    report.interfaceChoice = InterfaceString(*choice);
  } else {
    // Refused as the window refuses it: every session fails to open.
    backend = MakeVisaBackend(source.text);
    report.interfaceChoice = source.text;
  }
  report.visa = backend.description;
  if (!backend.error.isEmpty()) {
    report.messages << "corvload-run: " + backend.error;
    console.Message(report.messages.constLast());
  }

  const CommTexts texts = ChosenTexts(options, environment.store);
  report.resource = ResourceNameFor(texts.address);

  RunState state;
  // As the window marks it when it is created: no session is open yet.
  state.SessionClosed = true;
  HeadlessWindow window;
  ConsoleToolkit toolkit(console, environment.pendingInterrupt);
  InstrumentLink link(*backend.visa, state);
  link.SetInterface(DescribeInterface(source, backend));
  Runner runner(state, window, toolkit, link, [texts] { return texts; });
  toolkit.SetStopHandler([&runner] { runner.Stop(); });

  RunRecord record;
  ProgressLine progress(console, [] { return std::chrono::steady_clock::now(); });
  ObserverFanOut observers;
  observers.Add(record);
  if (environment.errIsTerminal && !options.quiet) observers.Add(progress);
  runner.SetObserver(&observers);

  report.started = QDateTime::currentDateTime();
  runner.FileChosen(options.file);
  runner.Send();
  // A failed write leaves the session open for Stop to close, as in the window.
  if (link.IsOpen()) runner.Stop();
  report.finished = QDateTime::currentDateTime();

  report.lines = record.Lines();
  report.pendingErrors = record.PendingErrors();
  report.verdict = record.Verdict().value_or(RunVerdict::Failed);
  report.exitCode = ExitStatusFor(report.verdict, toolkit.StoppedBy());
  report.messages += toolkit.Messages();
  reportDevice.write(Report(options.report, report));
  if (auto* file = qobject_cast<QFileDevice*>(&reportDevice)) file->flush();
  return report.exitCode;
}

}  // namespace corvload
