#pragma once
// Standard error of corvload-run: messages, one or more lines each, and on a terminal a
// progress line that is redrawn in place and never mixed into a message.
#include <QString>

class QIODevice;

namespace corvload {

class Console {
 public:
  explicit Console(QIODevice& device) : device_(device) {}

  void Message(const QString& text);
  // Replaces the progress line (carriage return, the text, clear to the end of the line).
  void Progress(const QString& text);
  // Leaves the progress line as it stands and moves to a new line.
  void EndProgress();

 private:
  void Write(const QByteArray& bytes);

  QIODevice& device_;
  QString progress_;  // the progress line on screen, if any
};

// Whether the program's standard error, or its standard output, is a terminal.
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();

}  // namespace corvload
