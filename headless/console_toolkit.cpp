/*
 * Turns a run's boxes into console messages and a pending signal into a stop. Each message is kept
 * whole for the report, even when the console gets only its first line. Signals are polled, so one
 * takes effect only at an event pass.
 */
#include "headless/console_toolkit.h"

#include <QStringList>
#include <thread>

#include "reports/box_message.h"

namespace corvload {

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
  // Recorded before the handler runs, so an event pass made during the stop returns at once.
  stoppedBy_ = signal;
  if (stop_) stop_();
}

void ConsoleToolkit::Pause(std::chrono::nanoseconds duration) {
  // Steady time, so a system clock change can't alter the wait; zero or less doesn't sleep.
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

}  // namespace corvload
