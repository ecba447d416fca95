/*
 * Collects what a run reports and the boxes it shows into one finished report, and picks the
 * writer for saving it. BoxLog notes each box before passing it on; LastReport feeds run events to
 * its observer, then merges both when the run finishes. Begin must precede each run, since it
 * clears what the previous one left.
 */
#include "ui/last_report.h"

#include <csignal>

#include <QFileInfo>

#include "reports/box_message.h"
#include "reports/report_json.h"
#include "reports/report_junit.h"
#include "reports/report_text.h"

namespace corvload {

void BoxLog::ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) {
  // Noted first because QtToolkit's box blocks until closed; a box opened meanwhile is listed
  // after this one.
  messages_ << BoxMessage(text, title);
  toolkit_.ShowMessageBox(text, title, icon);
}

void BoxLog::ShowFailureBox(const QString& text, const QString& title, BoxIcon icon,
                            const FailureCause& failure) {
  messages_ << BoxMessage(text, title) + CauseLines(failure);
  toolkit_.ShowFailureBox(text, title, icon, failure);
}

void LastReport::Begin(RunReport heading) {
  report_.reset();
  // Called only to discard boxes shown since the last run, which would otherwise enter this
  // report.
  boxes_.TakeMessages();
  observed_ = ObservedRun();
  running_ = std::move(heading);
  running_.started = QDateTime::currentDateTime();
}

void LastReport::RunFinished(RunVerdict verdict) {
  observed_.RunFinished(verdict);
  running_.finished = QDateTime::currentDateTime();
  running_.lines = observed_.Lines();
  running_.pendingErrors = observed_.PendingErrors();
  running_.verdict = verdict;
  // Stop in the window ends a run as an interrupt ends corvload-run's.
  running_.exitCode = ExitStatusFor(verdict, SIGINT);
  running_.messages += boxes_.TakeMessages();
  report_ = running_;
  // The callback gets a reference into report_, which a Begin call would invalidate.
  if (finished_) finished_(*report_);
}

QString VerdictText(const RunReport& report) {
  // The text report ends with its verdict line; taking it from there keeps the two the same.
  const QByteArray text = TextReport(report).trimmed();
  // Without a newline, lastIndexOf gives -1, so mid(0) keeps the whole text.
  return QString::fromLocal8Bit(text.mid(text.lastIndexOf('\n') + 1));
}

}  // namespace corvload

namespace corvload {

const std::array<ReportFileType, 3>& ReportFileTypes() {
  static const std::array<ReportFileType, 3> types{{
      {"Text (*.txt)", "txt", &TextReport},
      {"JSON (*.json)", "json", &JsonReport},
      {"JUnit XML (*.xml)", "xml", &JunitReport},
  }};
  return types;
}

// The suffix outranks the filter: "run.JSON" under the text filter gives JSON, while "run.log"
// follows the filter.
const ReportFileType& ReportFileTypeFor(const QString& path, const QString& chosenFilter) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  for (const ReportFileType& type : ReportFileTypes()) {
    if (suffix == QLatin1String(type.suffix)) return type;
  }
  for (const ReportFileType& type : ReportFileTypes()) {
    if (chosenFilter == QLatin1String(type.filter)) return type;
  }
  return ReportFileTypes().front();
}

}  // namespace corvload
