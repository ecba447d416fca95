#include "headless/headless_program.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QTemporaryFile>
#include <optional>

#include "common/regular_file.h"
#include "headless/console.h"
#include "headless/console_toolkit.h"
#include "headless/headless_window.h"
#include "headless/options.h"
#include "headless/progress_line.h"
#include "headless/report_output.h"
#include "link/comm_checks.h"
#include "link/instrument_link.h"
#include "reports/observed_run.h"
#include "reports/report_json.h"
#include "reports/report_junit.h"
#include "reports/report_text.h"
#include "runner/runner.h"
#include "settings/stored_settings.h"
#include "visa/identity.h"

namespace corvload {

namespace {

constexpr int kUsageStatus = 2;
constexpr int kReportNotWrittenStatus = 4;

// The texts the configuration dialog would hold: the command line's, else the stored ones.
CommTexts ChosenTexts(const RunOptions& options, const StoredSettings& settings) {
  const CommTexts stored = settings.Communication();
  return {options.address.value_or(stored.address), options.timeout.value_or(stored.timeout)};
}

// Standard input copied into a temporary file, so that it is read by the same reader, with the
// same limits, as a named file: never more than one byte past the size limit is kept.
bool CopyStandardInput(QIODevice* in, QTemporaryFile& copy) {
  if (!copy.open()) return false;
  qint64 left = kMaxReadableFileSize + 1;
  QByteArray chunk;
  while (in != nullptr && left > 0) {
    chunk = in->read(std::min<qint64>(left, 1 << 16));
    if (chunk.isEmpty()) break;
    if (copy.write(chunk) != chunk.size()) return false;
    left -= chunk.size();
  }
  return copy.flush();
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

  // --no-user-settings: every value the options leave open is its fallback.
  const StoredSettings settings(options.noUserSettings ? nullptr : &environment.store);
  const bool fromStandardInput = options.file == kStandardInputName;

  // Board GPIB0 is what the window would use, unless the command line names another.
  const InterfaceSource source = ResolveInterface(options.interfaceChoice.value_or(QString()),
                                                  environment.visaVariable, settings.Interface());
  QString interfaceError;
  const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(source.text, &interfaceError);
  if (!choice && source.origin == InterfaceOrigin::CommandLine) {
    Say(environment.err, "corvload-run: " + interfaceError + '\n');
    return kUsageStatus;
  }

  // A report written over the file it is made from would lose the commands before they are
  // read; nothing is touched then.
  if (!options.output.isEmpty() && !fromStandardInput && SameFile(options.file, options.output)) {
    Say(environment.err, "corvload-run: the report " + options.output +
                             " would overwrite the file to send; choose another --output.\n");
    return kUsageStatus;
  }
  // The report's file is made ready before anything is sent, so that a report that cannot be
  // written never follows a run that happened.
  ReportOutput reportOutput(environment.out, options.output);
  QString outputError;
  if (!reportOutput.Prepare(&outputError)) {
    Say(environment.err,
        "corvload-run: cannot write the report to " + options.output + ": " + outputError + '\n');
    return kUsageStatus;
  }

  QTemporaryFile standardInput;
  if (fromStandardInput && !CopyStandardInput(environment.in, standardInput)) {
    Say(environment.err, "corvload-run: standard input could not be kept for reading: " +
                             standardInput.errorString() + '\n');
    return kUsageStatus;
  }

  // --quiet: the messages still go into the report, but nowhere else.
  QBuffer discarded;
  discarded.open(QIODevice::WriteOnly);
  Console console(options.quiet ? static_cast<QIODevice&>(discarded) : environment.err);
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

  const CommTexts texts = ChosenTexts(options, settings);
  report.resource = ResourceNameFor(texts.address);
  report.timeoutMs = TimeoutValueFor(texts.timeout);
  report.pauseMs = options.pauseMs.value_or(settings.PauseMs());

  // An address the run will refuse is not asked either: it could name another instrument.
  if (options.identify && GpibAddressValue(texts.address)) {
    const Identity identity = AskIdentity(
        *backend.visa, report.resource,
        report.timeoutMs ? static_cast<ViUInt32>(*report.timeoutMs) : kIdentifyFallbackTimeoutMs);
    report.instrument = identity.ok ? identity.text : QString();
    if (!identity.ok) {
      report.messages << "corvload-run: *IDN? was not answered: " + identity.text;
      console.Message(report.messages.constLast());
    }
  }

  HeadlessWindow window;
  ConsoleToolkit toolkit(console, environment.pendingInterrupt);
  InstrumentLink link(*backend.visa);
  link.SetInterface(DescribeInterface(source, backend));
  Runner runner(window, toolkit, link, [texts] { return texts; });
  toolkit.SetStopHandler([&runner] { runner.Stop(); });
  runner.SetPause([pause = std::chrono::milliseconds(report.pauseMs)] { return pause; });
  // The failing lines' records are in the report; on one terminal they are listed once.
  toolkit.SetRecordsInReport(environment.errIsTerminal && environment.outIsTerminal &&
                             options.output.isEmpty() && !options.quiet);

  ObservedRun observed;
  ProgressLine progress(console, [] { return std::chrono::steady_clock::now(); });
  ObserverFanOut observers;
  observers.Add(observed);
  if (environment.errIsTerminal && !options.quiet) observers.Add(progress);
  runner.SetObserver(&observers);

  report.started = QDateTime::currentDateTime();
  runner.FileChosen(fromStandardInput ? standardInput.fileName() : options.file);
  runner.Send();
  // A failed write leaves the session open for Stop to close, as in the window.
  if (link.IsOpen()) runner.Stop();
  report.finished = QDateTime::currentDateTime();

  report.lines = observed.Lines();
  report.pendingErrors = observed.PendingErrors();
  report.verdict = observed.Verdict().value_or(RunVerdict::Failed);
  report.exitCode = ExitStatusFor(report.verdict, toolkit.StoppedBy());
  report.messages += toolkit.Messages();
  // --quiet with a text report to standard output: a run that succeeded prints nothing at all.
  const bool silent = options.quiet && options.report == ReportFormat::Text &&
                      options.output.isEmpty() && report.exitCode == 0;
  if (!reportOutput.Write(silent ? QByteArray() : Report(options.report, report), &outputError)) {
    Say(environment.err, "corvload-run: the run finished but its report could not be written to " +
                             reportOutput.Name() + ": " + outputError + '\n');
    return kReportNotWrittenStatus;
  }
  return report.exitCode;
}

}  // namespace corvload
