#include "runner/run_boxes.h"

#include "link/instrument_link.h"
#include "runner/run_context.h"
#include "runner/run_toolkit.h"

namespace corvload {

void ShowCommunicationFailure(RunToolkit& toolkit) {
  toolkit.Beep();
  toolkit.ShowMessageBox(
      "An error ocurred during communication!\r\nGo to Communication menu, and check the settings.",
      "Error", BoxIcon::Critical);
}

void ShowTimeoutOverflow(RunToolkit& toolkit) {
  toolkit.Beep();
  toolkit.ShowMessageBox("Overflow", "Error during Unitialization\r\nGoodbye.", BoxIcon::Critical);
}

void ShowUnreadableFile(RunToolkit& toolkit) {
  toolkit.Beep();
  toolkit.ShowMessageBox("An error ocurred while opening text file!", "Error", BoxIcon::Critical);
}

void ReportFailedWrite(RunToolkit& toolkit, InstrumentLink& link, ViStatus status, RunMode mode) {
  toolkit.Beep();
  toolkit.ShowMessageBox("Error: " + link.Describe(status), "Error during Sending",
                         BoxIcon::Exclamation);
  ShowStatusReference(toolkit, status, mode);
}

void ReportFailedReturnToLocal(RunToolkit& toolkit, InstrumentLink& link, ViStatus status) {
  toolkit.Beep();
  toolkit.ShowMessageBox("Error: " + link.Describe(status),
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
