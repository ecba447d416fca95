/*
 * Counts a run's lines and times them with the clock it was given, to redraw one progress line on
 * the console. RunStarted has to come first: it resets the counts and takes the start time from
 * which the elapsed time and the estimate are measured.
 */
#include "headless/progress_line.h"

#include "runner/duration_text.h"

namespace corvload {

QString ProgressText(int line, int lines, std::chrono::milliseconds elapsed,
                     std::optional<std::chrono::milliseconds> left) {
  return QStringLiteral("line %1 of %2, %3 elapsed, %4")
      .arg(line)
      .arg(lines)
      .arg(DurationText(elapsed))
      .arg(left ? "about " + DurationText(*left) + " left" : QStringLiteral("estimating"));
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
                          .arg(DurationText(elapsed)));
  }
  console_.EndProgress();
}

void ProgressLine::LineStarted(int number) {
  using std::chrono::milliseconds;
  const auto elapsed = std::chrono::duration_cast<milliseconds>(clock_() - start_);
  // Stays empty until a line has finished, which also avoids a division by zero. With 2 of 20
  // lines finished after 1500 ms, 750 ms for each of the other 18 gives 13500 ms.
  std::optional<milliseconds> left;
  // The lines so far are the best guess of what the others take.
  if (finished_ > 0) left = elapsed / finished_ * (lines_ - finished_);
  console_.Progress(ProgressText(number, lines_, elapsed, left));
}

}  // namespace corvload
