#pragma once
// The boxes the runs show the operator, each after its beep.
#include <QByteArray>
#include <QList>
#include <QString>

#include "runner/status_reference_box.h"
#include "visa/failure_cause.h"
#include "visa/visa.h"

namespace corvload {

class InstrumentLink;
class RunToolkit;

// "An error ocurred during communication!" (a session that could not be opened or closed), with
// the cause in its details.
void ShowCommunicationFailure(RunToolkit& toolkit, const FailureCause& failure);
// A timeout text that is negative or out of range.
void ShowTimeoutOverflow(RunToolkit& toolkit, const FailureCause& failure);
// Why the file at `path` cannot be sent: its full path and the reader's words for the problem.
FailureCause UnreadableFileCause(const QString& path, const QString& problem);
// A configuration file that cannot be read; the details name the file and why.
void ShowUnreadableFile(RunToolkit& toolkit, const FailureCause& failure);
// After a failed write of a script line: the VISA description, then the reference box.
void ShowFailedWrite(RunToolkit& toolkit, InstrumentLink& link, ViStatus status, RunMode mode);
// After a failed return to local control at the end of a run.
void ShowFailedReturnToLocal(RunToolkit& toolkit, InstrumentLink& link, ViStatus status);
// The box that lists failing lines' records, in the order they were read.
void ShowFailedLinesSummary(RunToolkit& toolkit, const QList<QByteArray>& records);
void ShowConfigurationComplete(RunToolkit& toolkit);

}  // namespace corvload
