#pragma once
// The command line of corvload-run.
#include <QString>
#include <QStringList>
#include <optional>

namespace corvload {

enum class ReportFormat { Text, Json, Junit };

// The file name that stands for standard input.
inline const QString kStandardInputName = QStringLiteral("-");

struct RunOptions {
  QString file;  // kStandardInputName: standard input
  // The texts the configuration dialog would hold; absent means the stored per-user values.
  std::optional<QString> address;
  std::optional<QString> timeout;
  // An interface string, as CORVLOAD_VISA_LIBRARY takes it; absent means the usual search.
  std::optional<QString> interfaceChoice;
  ReportFormat report = ReportFormat::Text;
  QString output;  // empty: standard output
  // The pause before each line, in milliseconds; absent means the stored per-user value.
  std::optional<int> pauseMs;
  bool quiet = false;
  // The per-user settings are not read: what the options leave open takes the built-in values.
  bool noUserSettings = false;
  // *IDN? is asked before the run and its answer goes into the report.
  bool identify = false;
};

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::UsageError;
  RunOptions options;
  // The help or version text, or what is wrong with the command line.
  QString text;
};

// `arguments` starts with the program's name, as QCoreApplication::arguments() gives it.
CommandLine ParseCommandLine(const QStringList& arguments);

QString HelpText();
QString VersionText();

}  // namespace corvload
