#include "headless/options.h"

#include <QCommandLineParser>

#include "link/comm_checks.h"

namespace corvload {

namespace {

const QString kUsage = QStringLiteral(
    "Usage: corvload-run [--address N] [--timeout MS] [--interface IFACE]\n"
    "                    [--report text|json|junit] [--output FILE] [--quiet] FILE\n");

CommandLine UsageError(const QString& what) {
  CommandLine result;
  result.action = CommandLine::Action::UsageError;
  result.text =
      "corvload-run: " + what + "\n" + kUsage + "Try 'corvload-run --help' for more information.\n";
  return result;
}

std::optional<ReportFormat> ReportFormatNamed(const QString& name) {
  if (name == QLatin1String("text")) return ReportFormat::Text;
  if (name == QLatin1String("json")) return ReportFormat::Json;
  if (name == QLatin1String("junit")) return ReportFormat::Junit;
  return std::nullopt;
}

}  // namespace

QString HelpText() {
  return kUsage + QStringLiteral(R"(
Sends the instrument commands in FILE, one per line, to the GPIB instrument as the
window's automatic run does: each line is written after a 0.05 s pause and followed by
the error query :syst:err?; at the end the instrument returns to local control.

Options:
  --address N        GPIB address, 0 to 30 (default: the stored setting, else 7)
  --timeout MS       I/O timeout in milliseconds, 1 to 2147483647 (default: the stored
                     setting, else 10000)
  --interface IFACE  what board GPIB0 is, as CORVLOAD_VISA_LIBRARY names it; overrides that
                     variable and the stored setting. IFACE is @ivi (the installed VISA),
                     the path of a VISA library, @sim, FILE@sim, vxi11://HOST[:PORT]/gpib0,
                     vxi11://HOST[:PORT]/inst0, prologix:DEVICE, prologix://HOST[:PORT]
                     or linux-gpib:N
  --report FORMAT    text (default), json or junit
  --output FILE      write the report to FILE instead of standard output
  --quiet            no progress line on standard error
  --help             show this help and exit
  --version          show the version and exit

Failures are told on standard error in the words of the window's message boxes, each
followed by its cause ("  cause: connection refused by 10.0.0.5:1024").

Exit status:
  0    every line was written and answered 0
  1    the run reached its end, but the instrument reported errors (or gave no or an
       empty reply) for one or more lines
  2    usage error, or the file could not be read; nothing was sent
  3    communication failure: the session could not be opened, a write failed, or the
       return to local or a close failed
  130  interrupted by SIGINT (143: by SIGTERM): the line in progress is finished, the
       session closed and the report written
)");
}

QString VersionText() { return QStringLiteral("corvload-run 1.00\n"); }

CommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  const QCommandLineOption address("address", QString(), "N");
  const QCommandLineOption timeout("timeout", QString(), "MS");
  const QCommandLineOption interfaceOption("interface", QString(), "IFACE");
  const QCommandLineOption report("report", QString(), "FORMAT");
  const QCommandLineOption output("output", QString(), "FILE");
  const QCommandLineOption quiet("quiet");
  const QCommandLineOption help(QStringList{"help", "h"});
  const QCommandLineOption version("version");
  parser.addOptions({address, timeout, interfaceOption, report, output, quiet, help, version});

  if (!parser.parse(arguments)) return UsageError(parser.errorText());
  if (parser.isSet(help)) return {CommandLine::Action::Help, {}, HelpText()};
  if (parser.isSet(version)) return {CommandLine::Action::Version, {}, VersionText()};

  // An option given twice is most likely a typing mistake; refuse rather than guess.
  for (const QCommandLineOption* once : {&address, &timeout, &interfaceOption, &report, &output}) {
    if (parser.values(*once).size() > 1) {
      return UsageError("option '--" + once->names().constFirst() + "' given more than once.");
    }
  }

  CommandLine result;
  result.action = CommandLine::Action::Run;
  RunOptions& options = result.options;
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) return UsageError(QStringLiteral("no FILE to send."));
  if (files.size() > 1) return UsageError(QStringLiteral("only one FILE can be sent at a time."));
  options.file = files.constFirst();
  if (parser.isSet(address)) options.address = parser.value(address);
  if (parser.isSet(timeout)) options.timeout = parser.value(timeout);
  // Refused here, before anything is opened, in the words the configuration dialog uses.
  if (options.address && !GpibAddressValue(*options.address)) {
    return UsageError("--address must be " + GpibAddressRange() + ", not '" + *options.address +
                      "'.");
  }
  if (options.timeout && !TimeoutMsValue(*options.timeout)) {
    return UsageError("--timeout must be " + TimeoutRange() + ", not '" + *options.timeout + "'.");
  }
  if (parser.isSet(interfaceOption)) options.interfaceChoice = parser.value(interfaceOption);
  if (parser.isSet(report)) {
    const std::optional<ReportFormat> format = ReportFormatNamed(parser.value(report));
    if (!format) {
      return UsageError("unknown report format '" + parser.value(report) +
                        "' (text, json or junit).");
    }
    options.report = *format;
  }
  if (parser.isSet(output)) {
    options.output = parser.value(output);
    if (options.output.isEmpty()) return UsageError(QStringLiteral("--output needs a FILE."));
  }
  options.quiet = parser.isSet(quiet);
  return result;
}

}  // namespace corvload
