#pragma once
// The command line of corvload-run.
#include <QString>
#include <QStringList>
#include <optional>

namespace corvload {

enum class ReportFormat { Text, Json, Junit };

struct RunOptions {
  QString file;
  // The texts the configuration dialog would hold; absent means the stored per-user values.
  std::optional<QString> address;
  std::optional<QString> timeout;
  // An interface string, as CORVLOAD_VISA_LIBRARY takes it; absent means the usual search.
  std::optional<QString> interfaceChoice;
  ReportFormat report = ReportFormat::Text;
  QString output;  // empty: standard output
  bool quiet = false;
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
