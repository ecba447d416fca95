#pragma once
// The window's command line: "corvload [FILE]", and --help and --version, which need no
// display.
#include <QString>
#include <QStringList>

namespace corvload {

struct WindowCommandLine {
  enum class Action { Open, Help, Version, UsageError };
  Action action = Action::Open;
  QString file;  // empty: none
  // The help or version text, or what is wrong with the command line.
  QString text;
};

// `arguments` starts with the program's name. Read before the application object exists, so
// that --help works without a display.
WindowCommandLine ParseWindowCommandLine(const QStringList& arguments);

// The one line printed instead of the toolkit's abort when no window can be opened.
QString NoDisplayText(const QString& why);

}  // namespace corvload
