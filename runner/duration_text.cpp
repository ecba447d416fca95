/*
 * Formats a time as clock text, dropping fractions of a second.
 */
#include "runner/duration_text.h"

namespace corvload {

QString DurationText(std::chrono::milliseconds time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
  // Minutes get two digits only behind an hour: 65 s gives 1:05, 3725 s gives 1:02:05.
  const QString mmss = QStringLiteral("%1:%2")
                           .arg(seconds / 60 % 60, seconds >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
                           .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  return seconds >= 3600 ? QString::number(seconds / 3600) + ':' + mmss : mmss;
}

}  // namespace corvload
