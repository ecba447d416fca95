#pragma once
// What a run needs of its surroundings, without a window: boxes become lines on standard
// error, the beep is silent, the pause really waits, and the event pass is where a SIGINT or
// SIGTERM turns into Stop.
#include <QStringList>
#include <functional>

#include "headless/console.h"
#include "reports/box_message.h"
#include "runner/run_toolkit.h"

namespace corvload {

class ConsoleToolkit : public RunToolkit {
 public:
  // `pendingInterrupt` tells the signal received so far, 0 for none.
  ConsoleToolkit(Console& console, std::function<int()> pendingInterrupt)
      : console_(console), pendingInterrupt_(std::move(pendingInterrupt)) {}

  // What an interrupt does: the runner's Stop. Called once, at the first event pass after
  // the signal.
  void SetStopHandler(std::function<void()> stop) { stop_ = std::move(stop); }
  // The report lists the failing lines where the operator reads these messages: the box that
  // lists them again is told by its first line only.
  void SetRecordsInReport(bool inReport) { recordsInReport_ = inReport; }
  // The signal that stopped the run, 0 when none did.
  int StoppedBy() const { return stoppedBy_; }
  // Every box shown so far, as it went to standard error.
  const QStringList& Messages() const { return messages_; }

  void ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) override;
  // The box's message, then "  cause: ..." (and the hint, when there is one) in the same message.
  void ShowFailureBox(const QString& text, const QString& title, BoxIcon icon,
                      const FailureCause& failure) override;
  void Beep() override {}
  void ProcessEvents() override;
  void Pause(std::chrono::nanoseconds duration) override;
  void EndProgram() override { ending_ = true; }
  bool ProgramEnding() const override { return ending_; }

 private:
  void Say(const QString& message);

  Console& console_;
  std::function<int()> pendingInterrupt_;
  std::function<void()> stop_;
  QStringList messages_;
  int stoppedBy_ = 0;
  bool ending_ = false;
  bool recordsInReport_ = false;
};

}  // namespace corvload
