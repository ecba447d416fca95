#pragma once
// Everything a report of one run tells, gathered while the run goes on.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "runner/run_observer.h"

namespace corvload {

struct RunReport {
  QString file;                  // as given on the command line
  QByteArray resource;           // "GPIB0::7::INSTR"
  QString interfaceChoice;       // the interface string in use ("@ivi" for the installed VISA)
  QString visa;                  // what that interface loaded, or why it could not
  std::optional<int> timeoutMs;  // the session's timeout; nothing when the text is not one
  int pauseMs = 0;               // the pause before each line
  // The answer to *IDN? (--identify), or why there is none; nothing when it was not asked.
  std::optional<QString> instrument;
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

// Bytes from the file or the instrument as the window shows them: UTF-8, invalid bytes as
// U+FFFD.
QString DecodedText(const QByteArray& bytes);

// ISO 8601 with the offset from UTC, to the millisecond: 2024-05-06T14:03:07.250+02:00.
QString IsoTimeWithOffset(const QDateTime& time);

}  // namespace corvload
