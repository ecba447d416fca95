/*
 * Turns the program's arguments into a CommandLine: an action, the run's options, and the text for
 * when nothing is to be run. ParseCommandLine leaves by the first return that applies (parser
 * error, help, version, repeated option, number of files, then the values), so only the first
 * mistake is told. An address, timeout, interface or pause that was not given stays absent in
 * RunOptions, for its user to fill in. Nothing here prints or ends the program; each refusal goes
 * through UsageError.
 */
#include "headless/options.h"

#include <QCommandLineParser>

#include "common/version.h"
#include "link/comm_checks.h"
#include "settings/pause_setting.h"

namespace corvload {

namespace {

// Shared by the help and the usage errors. The parser's own help generator is not used, so an
// option added to the parser has to be added here and in HelpText by hand.
const QString kUsage = QStringLiteral(
    "Usage: corvload-run [-a N] [-t MS] [-i IFACE] [-p MS] [-r text|json|junit]\n"
    "                    [-o FILE] [-q] [--no-user-settings] [--identify] FILE|-\n");

CommandLine UsageError(const QString& what) {
  CommandLine result;
  result.action = CommandLine::Action::UsageError;
  result.text =
      "corvload-run: " + what + "\n" + kUsage + "Try 'corvload-run --help' for more information.\n";
  return result;
}

// Names are compared exactly, case included: "JSON" gives no value, and the caller refuses it.
std::optional<ReportFormat> ReportFormatNamed(const QString& name) {
  if (name == QLatin1String("text")) return ReportFormat::Text;
  if (name == QLatin1String("json")) return ReportFormat::Json;
  if (name == QLatin1String("junit")) return ReportFormat::Junit;
  return std::nullopt;
}

}  // namespace

// The raw string opens with a line break, which puts a blank line between the usage and the
// description. Its ranges and defaults are plain text, not taken from the checks: a new upper
// limit for the pause, say, has to be written here and in the message in ParseCommandLine too.
QString HelpText() {
  return kUsage + QStringLiteral(R"(
Sends the instrument commands in FILE, one per line, to the GPIB instrument as the
window's automatic run does: each line is written after the pause (50 ms unless set
otherwise) and followed by the error query :syst:err?; at the end the instrument returns
to local control. A line ends at CR LF, a lone CR or a lone LF. FILE - reads the commands
from standard input, with the same limits as a file.

Options:
  -a, --address N        GPIB address, 0 to 30 (default: the stored setting, else 7)
  -t, --timeout MS       I/O timeout in milliseconds, 1 to 2147483647 (default: the stored
                         setting, else 10000)
  -i, --interface IFACE  what board GPIB0 is, as CORVLOAD_VISA_LIBRARY names it; overrides
                         that variable and the stored setting. IFACE is @ivi (the installed
                         VISA), the path of a VISA library, @sim, FILE@sim,
                         vxi11://HOST[:PORT]/gpib0, vxi11://HOST[:PORT]/inst0,
                         prologix:DEVICE, prologix://HOST[:PORT] or linux-gpib:N
  -p, --pause MS         pause before each line, 0 to 10000 milliseconds (default: the
                         stored setting, else 50)
  -r, --report FORMAT    text (default), json or junit
  -o, --output FILE      write the report to FILE instead of standard output; FILE is
                         replaced only once the whole report is written
  -q, --quiet            print nothing but the report: no progress line, no messages on
                         standard error, and no text report for a run that succeeded
      --no-user-settings ignore the stored per-user settings: what the options leave open
                         takes the built-in values (address 7, timeout 10000, pause 50)
      --identify         ask *IDN? before the run and put the answer in the report
  -h, --help             show this help and exit
  -V, --version          show the version and exit

Failures are told on standard error in the words of the window's message boxes, each
followed by its cause ("  cause: connection refused by 10.0.0.5:1024"); when the report goes
to the same terminal, the failing lines are listed only once, in the report.

Exit status:
  0    every line was written and answered 0
  1    the run reached its end, but the instrument reported errors (or gave no or an
       empty reply) for one or more lines
  2    usage error, or the file could not be read (or was empty, or changed while it was
       read), or the report cannot be written; nothing was sent
  3    communication failure: the session could not be opened, a write failed, or the
       return to local or a close failed
  4    the run finished but its report could not be written
  130  interrupted by SIGINT (143: by SIGTERM, 129: by SIGHUP): the line in progress is
       finished, the session closed and the report written
)");
}

// The pieces are joined at compile time, so CORVLOAD_VERSION must be a string literal.
QString VersionText() { return QStringLiteral("corvload-run " CORVLOAD_VERSION "\n"); }

CommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // A value name as the third argument makes an option take a value; those without one, from quiet
  // on, are plain switches. Descriptions stay empty because HelpText supplies them.
  const QCommandLineOption address(QStringList{"a", "address"}, QString(), "N");
  const QCommandLineOption timeout(QStringList{"t", "timeout"}, QString(), "MS");
  const QCommandLineOption interfaceOption(QStringList{"i", "interface"}, QString(), "IFACE");
  const QCommandLineOption pause(QStringList{"p", "pause"}, QString(), "MS");
  const QCommandLineOption report(QStringList{"r", "report"}, QString(), "FORMAT");
  const QCommandLineOption output(QStringList{"o", "output"}, QString(), "FILE");
  const QCommandLineOption quiet(QStringList{"q", "quiet"});
  const QCommandLineOption noUserSettings("no-user-settings");
  const QCommandLineOption identify("identify");
  const QCommandLineOption help(QStringList{"h", "help"});
  const QCommandLineOption version(QStringList{"V", "version"});
  parser.addOptions({address, timeout, interfaceOption, pause, report, output, quiet,
                     noUserSettings, identify, help, version});

  // parse() only reports a failure, where process() would print it and end the program. It runs
  // before the help check, so an unknown option beside --help is still a usage error.
  if (!parser.parse(arguments)) return UsageError(parser.errorText());
  if (parser.isSet(help)) return {CommandLine::Action::Help, {}, HelpText()};
  if (parser.isSet(version)) return {CommandLine::Action::Version, {}, VersionText()};

  // An option given twice is most likely a typing mistake; refuse rather than guess.
  for (const QCommandLineOption* once :
       {&address, &timeout, &interfaceOption, &pause, &report, &output}) {
    // Short and long spellings count together: "-a 5 --address 6" gives two values. The message
    // takes the last name, so the long name must stay last in the lists above. Repeated switches
    // pass.
    if (parser.values(*once).size() > 1) {
      return UsageError("option '--" + once->names().constLast() + "' given more than once.");
    }
  }

  CommandLine result;
  result.action = CommandLine::Action::Run;
  RunOptions& options = result.options;
  const QStringList files = parser.positionalArguments();
  // The parser counts a lone "-" as a positional argument, so standard input passes here like a
  // file name.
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
  if (parser.isSet(pause)) {
    // An empty result means unreadable here but "not given" in RunOptions. Without the check
    // below, a mistyped pause would pass for an absent one and the run would use the stored pause.
    options.pauseMs = PauseFromText(parser.value(pause));
    if (!options.pauseMs) {
      return UsageError("pause '" + parser.value(pause) +
                        "' is not a whole number of milliseconds from 0 to 10000.");
    }
  }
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
    // An empty name stands for standard output in RunOptions, so an empty --output would otherwise
    // send the report there unnoticed.
    if (options.output.isEmpty()) return UsageError(QStringLiteral("--output needs a FILE."));
  }
  options.quiet = parser.isSet(quiet);
  options.noUserSettings = parser.isSet(noUserSettings);
  options.identify = parser.isSet(identify);
  return result;
}

}  // namespace corvload
