#pragma once
// "line 3 of 20, 0:01 elapsed, about 0:06 left", redrawn on standard error as each line
// starts, and "20 of 20 lines done, 0:07 elapsed" at the end.
#include <chrono>
#include <functional>
#include <optional>

#include "headless/console.h"
#include "runner/run_observer.h"

namespace corvload {

QString ProgressText(int line, int lines, std::chrono::milliseconds elapsed,
                     std::optional<std::chrono::milliseconds> left);

class ProgressLine : public RunObserver {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  ProgressLine(Console& console, Clock clock) : console_(console), clock_(std::move(clock)) {}

  void RunStarted(int lines) override;
  void LineStarted(int number) override;
  void LineFinished(const LineResult& result) override;
  // Leaves the line with what was done, for the record on screen.
  void RunFinished(RunVerdict) override;

 private:
  Console& console_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  int lines_ = 0;
  int finished_ = 0;
  int done_ = 0;  // lines that were not left unsent
  bool started_ = false;
};

}  // namespace corvload
