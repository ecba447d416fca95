#include "headless/progress_line.h"

namespace corvload {

namespace {

// m:ss, or h:mm:ss from an hour on.
QString Duration(std::chrono::milliseconds time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
  const QString mmss = QStringLiteral("%1:%2")
                           .arg(seconds / 60 % 60, seconds >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
                           .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  return seconds >= 3600 ? QString::number(seconds / 3600) + ':' + mmss : mmss;
}

}  // namespace

QString ProgressText(int line, int lines, std::chrono::milliseconds elapsed,
                     std::optional<std::chrono::milliseconds> left) {
  return QStringLiteral("line %1 of %2, %3 elapsed, %4")
      .arg(line)
      .arg(lines)
      .arg(Duration(elapsed))
      .arg(left ? "about " + Duration(*left) + " left" : QStringLiteral("estimating"));
}

void ProgressLine::RunStarted(int lines) {
  lines_ = lines;
  finished_ = 0;
  done_ = 0;
  started_ = true;
  start_ = clock_();
}

void ProgressLine::LineFinished(const LineResult& result) {
  ++finished_;
  if (result.outcome != LineOutcome::NotSent) ++done_;
}

void ProgressLine::RunFinished(RunVerdict) {
  if (started_) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - start_);
    console_.Progress(QStringLiteral("%1 of %2 lines done, %3 elapsed")
                          .arg(done_)
                          .arg(lines_)
                          .arg(Duration(elapsed)));
  }
  console_.EndProgress();
}

void ProgressLine::LineStarted(int number) {
  using std::chrono::milliseconds;
  const auto elapsed = std::chrono::duration_cast<milliseconds>(clock_() - start_);
  std::optional<milliseconds> left;
  // The lines so far are the best guess of what the others take.
  if (finished_ > 0) left = elapsed / finished_ * (lines_ - finished_);
  console_.Progress(ProgressText(number, lines_, elapsed, left));
}

}  // namespace corvload
