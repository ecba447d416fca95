#include "headless/console_toolkit.h"

#include <QRegularExpression>
#include <QStringList>
#include <thread>

#include "runner/failure_text.h"

namespace corvload {

namespace {

// A box shows CR LF (and a lone LF or CR) as a new line; other control characters show as
// nothing.
QStringList ShownLines(const QString& text) {
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines;
  for (const QString& raw : text.split(lineBreak)) {
    QString line;
    for (QChar c : raw) {
      if (c.unicode() >= 0x20 || c == QLatin1Char('\t')) line += c;
    }
    line = line.trimmed();
    if (!line.isEmpty()) lines << line;
  }
  return lines;
}

}  // namespace

QString BoxMessage(const QString& text, const QString& title) {
  QString message = QStringLiteral("Corvload: ") + ShownLines(title).join(' ') + ": ";
  const QStringList lines = ShownLines(text);
  message += lines.isEmpty() ? QString() : lines.constFirst();
  for (qsizetype i = 1; i < lines.size(); ++i) message += "\n  " + lines[i];
  return message;
}

QString CauseLines(const FailureCause& failure) {
  QString lines;
  const QString cause = ShownLines(CauseSummary(failure)).join(' ');
  if (!cause.isEmpty()) lines += "\n  cause: " + cause;
  const QString hint = ShownLines(failure.interface.hint).join(' ');
  if (!hint.isEmpty()) lines += "\n  hint: " + hint;
  return lines;
}

void ConsoleToolkit::ShowMessageBox(const QString& text, const QString& title, BoxIcon) {
  const QString message = BoxMessage(text, title);
  // The box that lists the failing lines' records after a run that reached its end.
  static const QString failedLinesTitle = QStringLiteral("Error during Reading");
  if (recordsInReport_ && title == failedLinesTitle) {
    messages_ << message;
    console_.Message(message.section(QLatin1Char('\n'), 0, 0) +
                     " (the failing lines are listed in the report)");
    return;
  }
  Say(message);
}

void ConsoleToolkit::ShowFailureBox(const QString& text, const QString& title, BoxIcon,
                                    const FailureCause& failure) {
  Say(BoxMessage(text, title) + CauseLines(failure));
}

void ConsoleToolkit::Say(const QString& message) {
  messages_ << message;
  console_.Message(message);
}

void ConsoleToolkit::ProcessEvents() {
  if (stoppedBy_ != 0) return;
  const int signal = pendingInterrupt_();
  if (signal == 0) return;
  stoppedBy_ = signal;
  if (stop_) stop_();
}

void ConsoleToolkit::Pause(std::chrono::nanoseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

}  // namespace corvload
