/*
 * Boxes, dialogs and the program's end become journal entries, and the dialogs answer at once with
 * values the test set beforehand, so nothing waits for a user.
 */
#include "support/recording_toolkit.h"

#include <stdexcept>

namespace corvload::testing {

QString BoxEntry(const QString& title, const QString& text, BoxIcon icon) {
  const char* name = icon == BoxIcon::Critical      ? "critical"
                     : icon == BoxIcon::Exclamation ? "exclamation"
                                                    : "plain";
  // The three-argument arg() fills all markers in one pass, so a "%1" inside the title or text
  // stays as it is.
  return QString("box %1 %2 | %3").arg(name, title, text);
}

QString CompleteBox() {
  return BoxEntry("Corvane", "Configuration Complete!", BoxIcon::Exclamation);
}

QString CommunicationFailureBox() {
  return BoxEntry(
      "Error",
      "An error ocurred during communication!\r\nGo to Communication menu, and check the settings.",
      BoxIcon::Critical);
}

void RecordingToolkit::ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) {
  journal_.Add(BoxEntry(title, text, icon));
}

void RecordingToolkit::ShowFailureBox(const QString& text, const QString& title, BoxIcon icon,
                                      const FailureCause& failure) {
  failures << failure;
  ShowMessageBox(text, title, icon);
}

void RecordingToolkit::ProcessEvents() {
  // Counted before the callback, so a callback that causes another event pass sees the next number
  // there.
  ++eventPasses;
  if (onEvents) onEvents(eventPasses);
}

QString RecordingToolkit::OpenFileDialog(const QString& initialFolder, const QString& filter) {
  journal_.Add("file dialog " + initialFolder + " " + filter);
  // The entry is already journalled, so a failing dialog still shows up in the order of events.
  if (!fileDialogFailure.isEmpty()) throw std::runtime_error(fileDialogFailure.toStdString());
  return fileToChoose;
}

QString RecordingToolkit::SaveFileDialog(const QString& initialPath, const QStringList& filters,
                                         QString* chosenFilter) {
  journal_.Add("save dialog " + initialPath + " " + filters.join(";;"));
  if (!saveFilter.isEmpty() && chosenFilter != nullptr) *chosenFilter = saveFilter;
  return saveAs;
}

void RecordingToolkit::EndProgram() {
  journal_.Add("end program");
  // The call returns to its caller; from here on ProgramEnding answers true.
  ending_ = true;
}

}  // namespace corvload::testing
