/*
 * Gives a run's verdicts, line outcomes, bytes and times the fixed words, exit status and text
 * that a report carries. The functions share no state, so they can be called in any order.
 */
#include "reports/run_report.h"

#include <csignal>
#include <cstdlib>

namespace corvload {

QString VerdictName(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::Complete:
      return QStringLiteral("complete");
    case RunVerdict::Errors:
      return QStringLiteral("errors");
    case RunVerdict::Interrupted:
      return QStringLiteral("interrupted");
    case RunVerdict::Failed:
    case RunVerdict::Unreadable:
      break;
  }
  return QStringLiteral("failed");
}

QString OutcomeName(LineOutcome outcome) {
  switch (outcome) {
    case LineOutcome::Ok:
      return QStringLiteral("ok");
    case LineOutcome::Error:
      return QStringLiteral("error");
    case LineOutcome::NoReply:
      return QStringLiteral("no-reply");
    case LineOutcome::WriteFailed:
      return QStringLiteral("write-failed");
    case LineOutcome::Comment:
      return QStringLiteral("comment");
    case LineOutcome::NotSent:
      break;
  }
  return QStringLiteral("not-sent");
}

// An interrupted run ends with 128 plus the signal number, the shell convention: SIGTERM (15)
// gives 143. A signal that is neither SIGHUP nor SIGTERM, 0 included, counts as SIGINT (2) and
// gives 130.
int ExitStatusFor(RunVerdict verdict, int signal) {
  switch (verdict) {
    case RunVerdict::Complete:
      return 0;
    case RunVerdict::Errors:
      return 1;
    case RunVerdict::Unreadable:
      return 2;
    case RunVerdict::Interrupted:
#ifdef SIGHUP
      if (signal == SIGHUP) return 128 + SIGHUP;
#endif
      return 128 + (signal == SIGTERM ? SIGTERM : SIGINT);
    case RunVerdict::Failed:
      break;
  }
  return 3;
}

QString DecodedText(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

// The sign is written apart from the digits, so the offset is split as a positive number: -12600
// seconds become 210 minutes and then -03:30.
QString IsoTimeWithOffset(const QDateTime& time) {
  const int offset = time.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? '-' : '+') +
         QStringLiteral("%1:%2")
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace corvload
