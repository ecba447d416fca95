/*
 * Turns a status into box text by looking it up in the reference table and laying out the hex code
 * and message by status and run mode, then shows it. Empty text is how the lookup tells the
 * display step that there is no row, so no box opens.
 */
#include "runner/status_reference_box.h"

#include "runner/run_toolkit.h"

namespace corvload {

namespace {
constexpr ViStatus kTimeoutStatus = VI_ERROR_TMO;
const char* const kTimeoutAdvice =
    "\r\n    1. Check if device is turned on."
    "\r\n    2. Check if device is connected."
    "\r\n    3. Check communication configuration settings.";
}  // namespace

QString StatusReferenceText(ViStatus status, RunMode mode) {
  const StatusReferenceRow* row = FindStatusReference(status);
  if (row == nullptr) return {};
  const QString hex = StatusHexText(status);
  const QString message = QString::fromUtf8(row->message);
  // Only a timeout in a single step gets "#" and "H" around the code, with the message on the same
  // line.
  if (status == kTimeoutStatus && mode == RunMode::SingleStep) {
    return "Error: #" + hex + "H  " + message + kTimeoutAdvice;
  }
  if (status == kTimeoutStatus) return "Error: " + hex + "\r\n" + message + kTimeoutAdvice;
  return "Error: " + hex + "\r\n" + message;
}

void ShowStatusReference(RunToolkit& toolkit, ViStatus status, RunMode mode) {
  // The beep comes before the lookup, so a status without a row is still heard.
  toolkit.Beep();
  const QString text = StatusReferenceText(status, mode);
  if (text.isEmpty()) return;
  toolkit.ShowMessageBox(text, "Error Message Reference", BoxIcon::Critical);
}

}  // namespace corvload
