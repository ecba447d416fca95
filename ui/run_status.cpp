/*
 * Turns a run's events into status bar texts. RunStarted clears the counts and sets the start time
 * that LineStarted measures from, so it must come first in each run. LineStarted passes progress
 * on to `show_` at limited intervals; LineFinished updates the counts that the next progress text
 * uses and reports a failed write at once, whatever the interval.
 */
#include "ui/run_status.h"

#include <QRegularExpression>

#include "runner/duration_text.h"
#include "visa/status_reference.h"

namespace corvload {

namespace {

constexpr QChar kSeparator(0x00B7);

bool Failing(LineOutcome outcome) {
  return outcome == LineOutcome::Error || outcome == LineOutcome::NoReply ||
         outcome == LineOutcome::WriteFailed;
}

}  // namespace

QString RunningText(int line, int lines, int failed, std::chrono::milliseconds elapsed,
                    std::optional<std::chrono::milliseconds> left) {
  const QString separator = QStringLiteral(" ") + kSeparator + ' ';
  return QStringLiteral("line %1 of %2").arg(line).arg(lines) + separator +
         QStringLiteral("%1 failed").arg(failed) + separator + DurationText(elapsed) +
         QStringLiteral(" elapsed") + separator +
         (left ? "about " + DurationText(*left) + " left" : QStringLiteral("estimating"));
}

QString NextStepText(int line, int lines) {
  return QStringLiteral("next: line %1 of %2").arg(line).arg(lines);
}

QString WriteFailedText(const LineResult& line) {
  // The line's detail carries the status as eight hexadecimal digits: "write failed (BFFF00A6)".
  static const QRegularExpression hex(QStringLiteral("\\(([0-9A-F]{8})\\)"));
  QString status = QStringLiteral("unknown status");
  if (!line.errors.isEmpty()) {
    const QRegularExpressionMatch match = hex.match(QString::fromLatin1(line.errors.constFirst()));
    if (match.hasMatch()) {
      status = match.captured(1);
      // Parsed as unsigned and then cast: BFFF00A6 is above the largest signed 32-bit value, while
      // ViStatus is signed.
      const auto code = static_cast<ViStatus>(match.captured(1).toUInt(nullptr, 16));
      if (const StatusReferenceRow* row = FindStatusReference(code)) {
        status += ' ' + QString::fromLatin1(row->name);
      }
    }
  }
  return QStringLiteral("Write failed on line %1 (%2); press Stop to close the session.")
      .arg(line.number)
      .arg(status);
}

void RunStatus::RunStarted(int lines) {
  lines_ = lines;
  finished_ = 0;
  failed_ = 0;
  // With no last time kept, the first line of a new run is shown without waiting for the interval.
  lastShown_.reset();
  start_ = clock_();
}

void RunStatus::LineStarted(int number) {
  using std::chrono::milliseconds;
  const auto now = clock_();
  if (lastShown_ && now - *lastShown_ < kShortestInterval) return;
  lastShown_ = now;
  const auto elapsed = std::chrono::duration_cast<milliseconds>(now - start_);
  // With 20 of 100 lines done in 4000 ms, the average is 200 ms and 80 remain, so 16000 ms. Until
  // a line has finished this stays empty, which avoids a division by zero and reads as
  // "estimating".
  std::optional<milliseconds> left;
  // The lines so far are the best guess of what the others take.
  if (finished_ > 0) left = elapsed / finished_ * (lines_ - finished_);
  show_(RunningText(number, lines_, failed_, elapsed, left));
}

void RunStatus::LineFinished(const LineResult& result) {
  ++finished_;
  if (Failing(result.outcome)) ++failed_;
  if (result.outcome == LineOutcome::WriteFailed) show_(WriteFailedText(result));
}

}  // namespace corvload
