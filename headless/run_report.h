#pragma once
// Everything a report of one run tells, gathered while the run goes on.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "runner/run_observer.h"

namespace corvload {

struct RunReport {
  QString file;             // as given on the command line
  QByteArray resource;      // "GPIB0::7::INSTR"
  QString interfaceChoice;  // the interface string in use ("@ivi" for the installed VISA)
  QString visa;             // what that interface loaded, or why it could not
  QDateTime started;
  QDateTime finished;
  QList<LineResult> lines;  // every line of the file, in order
  // Errors already queued before line 1, as details; they fail no line.
  QList<QByteArray> pendingErrors;
  RunVerdict verdict = RunVerdict::Failed;
  int exitCode = 0;
  QStringList messages;  // what went to standard error, box by box
};

// complete, errors, failed or interrupted.
QString VerdictName(RunVerdict verdict);
// ok, error, no-reply, write-failed, not-sent or comment.
QString OutcomeName(LineOutcome outcome);
// The exit status of a run that ended with `verdict`; `signal` is the signal that stopped it.
int ExitStatusFor(RunVerdict verdict, int signal);

// ISO 8601 with the offset from UTC, to the millisecond: 2024-05-06T14:03:07.250+02:00.
QString IsoTimeWithOffset(const QDateTime& time);

}  // namespace corvload
