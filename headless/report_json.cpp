/*
 * Builds the JSON form of a RunReport: one object for the run, holding an array with an object for
 * each line, whose error replies are first cleaned by AnswerText.
 */
#include "headless/report_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvload {

QString AnswerText(const QByteArray& bytes) {
  QByteArray text = bytes;
  // NULs go first, wherever they stand: one after the final line break would otherwise stop the
  // loop below before it reached that break.
  text.replace('\0', QByteArray());
  while (!text.isEmpty() && QByteArrayView(" \t\r\n").contains(text.back())) text.chop(1);
  return QString::fromLatin1(text);
}

QByteArray JsonReport(const RunReport& report) {
  QJsonArray lines;
  for (const LineResult& line : report.lines) {
    QJsonArray errors;
    for (const QByteArray& error : line.errors) errors.append(AnswerText(error));
    lines.append(QJsonObject{
        {"number", line.number},
        {"command", QString::fromLatin1(line.command)},
        {"status", OutcomeName(line.outcome)},
        {"errors", errors},
        {"ms", static_cast<qint64>(line.elapsed.count())},
    });
  }
  // QJsonObject keeps its keys sorted, so the report lists them alphabetically, not in the order
  // written here.
  const QJsonObject object{
      {"file", report.file},
      {"resource", QString::fromLatin1(report.resource)},
      {"interface", report.interfaceChoice},
      {"visa", report.visa},
      {"started", IsoTimeWithOffset(report.started)},
      {"finished", IsoTimeWithOffset(report.finished)},
      {"lines", lines},
      {"verdict", VerdictName(report.verdict)},
      {"exit_code", report.exitCode},
      {"messages", QJsonArray::fromStringList(report.messages)},
  };
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

}  // namespace corvload
