#pragma once
// The report of the window's last run (automatic or single-step), made as corvload-run makes its
// own: the same account of the lines, the same verdict and exit status, and every box the run
// showed as the message corvload-run would have printed for it.
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "reports/observed_run.h"
#include "reports/run_report.h"
#include "runner/run_toolkit.h"

namespace corvload {

// Passes everything to the window's toolkit and keeps each box as a report message.
class BoxLog : public RunToolkit {
 public:
  explicit BoxLog(RunToolkit& toolkit) : toolkit_(toolkit) {}

  QStringList TakeMessages() { return std::exchange(messages_, {}); }

  void ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) override;
  // Kept with its cause lines, as corvload-run prints them.
  void ShowFailureBox(const QString& text, const QString& title, BoxIcon icon,
                      const FailureCause& failure) override;
  void Beep() override { toolkit_.Beep(); }
  void ProcessEvents() override { toolkit_.ProcessEvents(); }
  void Pause(std::chrono::nanoseconds duration) override { toolkit_.Pause(duration); }
  std::chrono::steady_clock::time_point Now() const override { return toolkit_.Now(); }
  void EndProgram() override { toolkit_.EndProgram(); }
  bool ProgramEnding() const override { return toolkit_.ProgramEnding(); }

 private:
  RunToolkit& toolkit_;
  QStringList messages_;
};

class LastReport : public RunObserver {
 public:
  // Called with the finished report at the end of every run.
  using Finished = std::function<void(const RunReport&)>;
  LastReport(BoxLog& boxes, Finished finished) : boxes_(boxes), finished_(std::move(finished)) {}

  // A run is about to start: `heading` holds the file, resource, interface and VISA. The last
  // report is no longer the window's to save.
  void Begin(RunReport heading);
  // The report of the last finished run, if no run has started since.
  const std::optional<RunReport>& Report() const { return report_; }

  void RunStarted(int lines) override { observed_.RunStarted(lines); }
  void ErrorsPending(const QList<QByteArray>& details) override {
    observed_.ErrorsPending(details);
  }
  void LineStarted(int number) override { observed_.LineStarted(number); }
  void LineFinished(const LineResult& result) override { observed_.LineFinished(result); }
  void RunFinished(RunVerdict verdict) override;

 private:
  BoxLog& boxes_;
  Finished finished_;
  ObservedRun observed_;
  RunReport running_;
  std::optional<RunReport> report_;
};

// The last line of the text report: "Complete: 500 of 500 lines sent, 0 failed."
QString VerdictText(const RunReport& report);

}  // namespace corvload

namespace corvload {

// The report files the window saves: what the save dialog offers, and the writer of each.
struct ReportFileType {
  const char* filter;  // "JSON (*.json)"
  const char* suffix;  // "json"
  QByteArray (*write)(const RunReport&);
};
const std::array<ReportFileType, 3>& ReportFileTypes();
// The type a name ends in when it is one of them, else the type of the filter it was chosen
// under, else text.
const ReportFileType& ReportFileTypeFor(const QString& path, const QString& chosenFilter);

}  // namespace corvload
