#include "reports/report_text.h"

#include <algorithm>

#include "common/shown_text.h"
#include "runner/run_context.h"

namespace corvload {

namespace {

// A record's control characters (the answer's line end, the buffer's NULs) show as nothing,
// as in the window, and so do the blanks the reply buffer pads a short answer with; the rest is
// UTF-8, a byte that is not as U+FFFD.
QByteArray Shown(const QByteArray& record) {
  QByteArray shown = WithoutControls(record, KeptControls::Tab);
  while (shown.endsWith(' ') || shown.endsWith('\t')) shown.chop(1);
  return DecodedText(shown).toUtf8();
}

bool Failing(const LineResult& line) {
  return line.outcome == LineOutcome::Error || line.outcome == LineOutcome::NoReply ||
         line.outcome == LineOutcome::WriteFailed;
}

QByteArray VerdictLine(const RunReport& report) {
  // Comments are never sent: they count neither way.
  const auto total = std::count_if(report.lines.begin(), report.lines.end(), [](const auto& line) {
    return line.outcome != LineOutcome::Comment;
  });
  const auto sent = std::count_if(report.lines.begin(), report.lines.end(), [](const auto& line) {
    return line.outcome != LineOutcome::NotSent && line.outcome != LineOutcome::WriteFailed &&
           line.outcome != LineOutcome::Comment;
  });
  const auto failed = std::count_if(report.lines.begin(), report.lines.end(), Failing);
  const QByteArray counts = QByteArray::number(sent) + " of " + QByteArray::number(total) +
                            " lines sent, " + QByteArray::number(failed) + " failed.";
  switch (report.verdict) {
    case RunVerdict::Complete:
      return "Complete: " + counts;
    case RunVerdict::Errors:
      return "Errors: " + counts;
    case RunVerdict::Interrupted:
      return "Interrupted: " + counts;
    case RunVerdict::Unreadable:
      return "Failed: the file could not be read; nothing was sent.";
    case RunVerdict::Failed:
      break;
  }
  return "Failed: communication failure; " + counts;
}

}  // namespace

QByteArray TextReport(const RunReport& report) {
  QByteArray text;
  if (report.instrument) text += "Instrument: " + Shown(report.instrument->toUtf8()) + '\n';
  for (const QByteArray& detail : report.pendingErrors) {
    text += Shown(PendingErrorRecord(detail)) + '\n';
  }
  for (const LineResult& line : report.lines) {
    if (line.answer) {
      text += "Line #: " + QByteArray::number(line.number) + " Query: " + Shown(line.command) +
              "\n  answer: " + DecodedText(VisibleControls(WithoutLineEnd(*line.answer))).toUtf8() +
              '\n';
    }
    if (!Failing(line)) continue;
    if (line.errors.isEmpty()) {
      text += Shown(ErrorRecord(line.number, OutcomeName(line.outcome).toLatin1())) + '\n';
    }
    for (const QByteArray& detail : line.errors) {
      text += Shown(ErrorRecord(line.number, detail)) + '\n';
    }
  }
  return text + VerdictLine(report) + '\n';
}

}  // namespace corvload
