#pragma once
// The status bar's text while a run goes on: where it stands, how many lines failed, how long
// it has taken and about how long is left. Shown at most five times a second, as the panes
// are repainted, so that a fast run spends no time on it.
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "runner/run_observer.h"

namespace corvload {

// "line 83 of 500 · 2 failed · 0:04 elapsed · about 0:21 left"
QString RunningText(int line, int lines, int failed, std::chrono::milliseconds elapsed,
                    std::optional<std::chrono::milliseconds> left);
// "next: line 4 of 9", between the presses of a single-step run.
QString NextStepText(int line, int lines);
// "Write failed on line 59 (BFFF00A6 VI_ERROR_CONN_LOST); press Stop to close the session."
QString WriteFailedText(const LineResult& line);

class RunStatus : public RunObserver {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Show = std::function<void(const QString&)>;
  static constexpr std::chrono::milliseconds kShortestInterval{200};

  RunStatus(Clock clock, Show show) : clock_(std::move(clock)), show_(std::move(show)) {}

  void RunStarted(int lines) override;
  void LineStarted(int number) override;
  void LineFinished(const LineResult& result) override;
  // The outcome is the report's to tell.
  void RunFinished(RunVerdict) override {}

 private:
  Clock clock_;
  Show show_;
  std::chrono::steady_clock::time_point start_;
  std::optional<std::chrono::steady_clock::time_point> lastShown_;
  int lines_ = 0;
  int finished_ = 0;
  int failed_ = 0;
};

}  // namespace corvload
