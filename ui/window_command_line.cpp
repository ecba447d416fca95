/*
 * Reads the arguments in one pass from left to right and returns at the first one that settles the
 * matter: help, version or an error. So `--help` after an unknown option is not reached, and a
 * file named before `--help` is dropped. If the pass reaches the end, the action stays Open, with
 * the file if one was given.
 */
#include "ui/window_command_line.h"

#include "common/version.h"

namespace corvload {

namespace {

const QString kUsage = QStringLiteral("Usage: corvload [FILE]\n");

WindowCommandLine UsageError(const QString& what) {
  return {WindowCommandLine::Action::UsageError,
          {},
          "corvload: " + what + '\n' + kUsage + "Try 'corvload --help' for more information.\n"};
}

// The raw string begins with a line break, which leaves an empty line after the usage line.
QString HelpText() {
  return kUsage + QStringLiteral(R"(
Opens the window that sends FILE, a plain-text file of instrument commands, to the
instrument, line by line, checking the instrument's error queue after each line.
FILE, when given, is chosen as if Browsed.

  -h, --help     show this help and exit
  --version      show the version and exit

The interface comes from CORVLOAD_VISA_LIBRARY, else from Communication > Interface.
corvload-run sends a file without a window.
)");
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const QStringList& arguments) {
  WindowCommandLine result;
  bool options = true;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // Only the first "--" is consumed; what follows it is taken as a file name, so "-- -x" chooses
    // the file "-x".
    if (options && argument == QLatin1String("--")) {
      options = false;
    } else if (options &&
               (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
      return {WindowCommandLine::Action::Help, {}, HelpText()};
    } else if (options && argument == QLatin1String("--version")) {
      return {WindowCommandLine::Action::Version,
              {},
              QStringLiteral("corvload " CORVLOAD_VERSION "\n")};
    } else if (options && argument.startsWith('-') && argument != QLatin1String("-")) {
      return UsageError("unknown option '" + argument + "'");
    } else if (!result.file.isEmpty()) {
      return UsageError("one file at most, not also '" + argument + "'");
    } else {
      // A lone "-" also ends up here, as a file name.
      result.file = argument;
    }
  }
  return result;
}

QString NoDisplayText(const QString& why) {
  return "corvload: cannot open a window (" + why + "); corvload-run sends a file without one.\n";
}

}  // namespace corvload
