/*
 * Words and shows the message boxes of a run through the toolkit. Failure boxes carry a
 * FailureCause for their details, taken from the link or built by UnreadableFileCause; the two
 * closing boxes are plain messages. The functions keep no state and decide nothing about the run,
 * so a caller sets the phase and controls itself.
 */
#include "runner/run_boxes.h"

#include <QFileInfo>

#include "link/instrument_link.h"
#include "runner/run_context.h"
#include "runner/run_toolkit.h"

namespace corvload {

namespace {

// The box of a failed call that the library described: its description is the box's text, and
// it is given to the details too rather than asked for twice.
void ShowDescribedFailure(RunToolkit& toolkit, InstrumentLink& link, ViStatus status,
                          const QString& title, BoxIcon icon) {
  const QString description = link.Describe(status);
  FailureCause failure = link.LastFailure();
  // The status in hand replaces the one in the copied record, so text and details speak of the
  // same call; the link's own record is untouched.
  failure.status = status;
  failure.statusDescription = description;
  toolkit.ShowFailureBox("Error: " + description, title, icon, failure);
}

}  // namespace

void ShowCommunicationFailure(RunToolkit& toolkit, const FailureCause& failure) {
  toolkit.Beep();
  toolkit.ShowFailureBox(
      "An error ocurred during communication!\r\nGo to Communication menu, and check the settings.",
      "Error", BoxIcon::Critical, failure);
}

void ShowTimeoutOverflow(RunToolkit& toolkit, const FailureCause& failure) {
  toolkit.Beep();
  toolkit.ShowFailureBox("Overflow", "Error during Unitialization\r\nGoodbye.", BoxIcon::Critical,
                         failure);
}

FailureCause UnreadableFileCause(const QString& path, const QString& problem) {
  FailureCause failure;
  failure.action = QStringLiteral("reading the configuration file");
  const QString why = problem.isEmpty() ? QStringLiteral("cannot be read") : problem;
  // The path is made absolute so that a relative one still tells which file was meant.
  failure.cause = path.isEmpty() ? QStringLiteral("no file chosen")
                                 : QFileInfo(path).absoluteFilePath() + ": " + why;
  return failure;
}

void ShowUnreadableFile(RunToolkit& toolkit, const FailureCause& failure) {
  toolkit.Beep();
  toolkit.ShowFailureBox("An error ocurred while opening text file!", "Error", BoxIcon::Critical,
                         failure);
}

void ShowFailedWrite(RunToolkit& toolkit, InstrumentLink& link, ViStatus status, RunMode mode) {
  toolkit.Beep();
  ShowDescribedFailure(toolkit, link, status, "Error during Sending", BoxIcon::Exclamation);
  ShowStatusReference(toolkit, status, mode);
}

void ShowFailedReturnToLocal(RunToolkit& toolkit, InstrumentLink& link, ViStatus status) {
  toolkit.Beep();
  ShowDescribedFailure(toolkit, link, status, "Error Sending GTL and Deasseting REN Line",
                       BoxIcon::Critical);
}

void ShowFailedLinesSummary(RunToolkit& toolkit, const QList<QByteArray>& records) {
  QString summary;
  // Each record brings its own leading line break, which with the one in the heading leaves an
  // empty row above the list.
  for (const QByteArray& record : records) summary += "\r\n" + DisplayText(record);
  toolkit.ShowMessageBox("Check configuration file \r\n" + summary, "Error during Reading",
                         BoxIcon::Exclamation);
}

// Sounds no beep of its own: NormalEnd beeps once before choosing between this box and the
// summary.
void ShowConfigurationComplete(RunToolkit& toolkit) {
  toolkit.ShowMessageBox("Configuration Complete!", "Corvane", BoxIcon::Exclamation);
}

}  // namespace corvload
