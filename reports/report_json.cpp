/*
 * Turns a RunReport into one indented JSON object, with an array holding one object per line of
 * the run. Instrument bytes pass through one of two cleaners: AnswerText for error records, which
 * drops padding, and QueryAnswerText for a query's answer, which takes off only the line end. The
 * JUnit report uses both too.
 */
#include "reports/report_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "runner/run_context.h"

namespace corvload {

QString AnswerText(const QByteArray& bytes) {
  QByteArray text = bytes;
  // NULs go first, so that blanks and line ends in front of them become trailing and the loop can
  // take them off: "1.5", a line feed and two NULs become "1.5".
  text.replace('\0', QByteArray());
  while (!text.isEmpty() && QByteArrayView(" \t\r\n").contains(text.back())) text.chop(1);
  return DecodedText(text);
}

QString QueryAnswerText(const QByteArray& bytes) { return DecodedText(WithoutLineEnd(bytes)); }

namespace {
QJsonArray AnswerTexts(const QList<QByteArray>& details) {
  QJsonArray texts;
  for (const QByteArray& detail : details) texts.append(AnswerText(detail));
  return texts;
}
}  // namespace

QByteArray JsonReport(const RunReport& report) {
  QJsonArray lines;
  for (const LineResult& line : report.lines) {
    QJsonObject object{
        {"number", line.number},
        {"command", DecodedText(line.command)},
        {"status", OutcomeName(line.outcome)},
        {"errors", AnswerTexts(line.errors)},
        {"ms", static_cast<qint64>(line.elapsed.count())},
    };
    // The key is missing, not null, when the line has no answer; an unset timeout_ms below is
    // written as null instead.
    if (line.answer) object.insert("answer", QueryAnswerText(*line.answer));
    lines.append(object);
  }
  QJsonObject object{
      {"file", report.file},
      {"resource", QString::fromLatin1(report.resource)},
      {"interface", report.interfaceChoice},
      {"visa", report.visa},
      {"timeout_ms", report.timeoutMs ? QJsonValue(*report.timeoutMs) : QJsonValue()},
      {"pause_ms", report.pauseMs},
      {"started", IsoTimeWithOffset(report.started)},
      {"finished", IsoTimeWithOffset(report.finished)},
      {"pending_errors", AnswerTexts(report.pendingErrors)},
      {"lines", lines},
      {"verdict", VerdictName(report.verdict)},
      {"exit_code", report.exitCode},
      {"messages", QJsonArray::fromStringList(report.messages)},
  };
  if (report.instrument) object.insert("instrument", *report.instrument);
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

}  // namespace corvload
