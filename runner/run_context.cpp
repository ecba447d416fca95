#include "runner/run_context.h"

#include <chrono>
#include <cmath>

#include "link/instrument_link.h"
#include "link/status_reference.h"
#include "runner/run_toolkit.h"

namespace corvload {

void MessageWrite(RunWindow& window, const QByteArray& message) {
  window.PrependEntry(Pane::Commands, message);
}

void ErrorWrite(RunWindow& window, const QByteArray& message) {
  window.PrependEntry(Pane::Errors, message);
}

void ClearMessage(RunWindow& window) {
  window.ClearPane(Pane::Commands);
  window.ClearPane(Pane::Errors);
}

void Wait(RunToolkit& toolkit, float delay) {
  const double nanoseconds = std::ceil(static_cast<double>(delay) * 1e9);
  if (nanoseconds <= 0) return;
  toolkit.Pause(std::chrono::nanoseconds(static_cast<long long>(nanoseconds)));
}

QString DisplayText(const QByteArray& record) {
  QByteArray shown;
  shown.reserve(record.size());
  for (char c : record) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 0x20 && u != 0x7F) || c == '\t') shown += c;
  }
  return QString::fromLocal8Bit(shown);
}

QByteArray ErrorRecord(int lineNumber, const QByteArray& detail) {
  return "Line #: " + QByteArray::number(lineNumber) + " Error: " + detail;
}

namespace {
QByteArray EightHexDigits(std::int32_t status) {
  return StatusHexText(status).rightJustified(8, '0').toLatin1();
}
}  // namespace

QByteArray NoReplyDetail(std::int32_t status) {
  return "no reply to :syst:err? (" + EightHexDigits(status) + ")";
}

QByteArray WriteFailedDetail(std::int32_t status) {
  return "write failed (" + EightHexDigits(status) + ")";
}

ControlSnapshot::ControlSnapshot(const RunWindow& window) {
  for (std::size_t i = 0; i < kRunControls.size(); ++i) {
    enabled_[i] = window.IsEnabled(kRunControls[i]);
  }
}

void ControlSnapshot::Restore(RunWindow& window) const {
  for (std::size_t i = 0; i < kRunControls.size(); ++i) {
    window.SetEnabled(kRunControls[i], enabled_[i]);
  }
}

void ReportFailedWrite(RunContext& run, RunMode mode) {
  const ViStatus status = run.state.LastStatus;
  run.toolkit.Beep();
  run.link.DescribeStatus();
  run.toolkit.ShowMessageBox("Error: " + run.link.StatusDescription(), "Error during Sending",
                             BoxIcon::Exclamation);
  ShowStatusReference(run.toolkit, status, mode);
}

void ReportFailedReturnToLocal(RunContext& run) {
  run.toolkit.Beep();
  run.link.DescribeStatus();
  run.toolkit.ShowMessageBox("Error: " + run.link.StatusDescription(),
                             "Error Sending GTL and Deasseting REN Line", BoxIcon::Critical);
}

void ShowFailedLinesSummary(RunToolkit& toolkit, const QList<QByteArray>& records) {
  QString summary;
  for (const QByteArray& record : records) summary += "\r\n" + DisplayText(record);
  toolkit.ShowMessageBox("Check configuration file \r\n" + summary, "Error during Reading",
                         BoxIcon::Exclamation);
}

void ShowConfigurationComplete(RunToolkit& toolkit) {
  toolkit.ShowMessageBox("Configuration Complete!", "Corvane", BoxIcon::Exclamation);
}

}  // namespace corvload
