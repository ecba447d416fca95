/*
 * Writes a run as JUnit XML: a testsuites root, one testsuite, its properties, then a testcase for
 * each line that is not a comment. JunitReport counts the outcomes first, because the stream
 * writer only moves forward and the totals are attributes of the opening elements. WriteResult
 * turns an outcome into the child element of its testcase, and must sort outcomes the way the
 * counting loop does, or the totals no longer match. Text from the file and the instrument goes
 * through XmlText or the stricter XmlName.
 */
#include "reports/report_junit.h"

#include <QFileInfo>
#include <QXmlStreamWriter>

#include "common/shown_text.h"
#include "reports/report_json.h"
#include "runner/run_context.h"

namespace corvload {

namespace {

// XML 1.0 has no place for most control characters, not even escaped; they show as nothing.
QString XmlText(const QString& text) { return WithoutControls(text, KeptControls::Xml); }

// On one line: names and messages.
QString XmlName(const QString& text) {
  QString name = XmlText(text);
  // A tab becomes a space to keep words apart, while line breaks just vanish.
  name.replace(QLatin1Char('\t'), QLatin1Char(' '));
  name.remove(QLatin1Char('\r'));
  name.remove(QLatin1Char('\n'));
  return name;
}

QString Seconds(std::chrono::milliseconds ms) {
  // Three decimals keep the milliseconds: 1234 ms gives "1.234".
  return QString::number(static_cast<double>(ms.count()) / 1000.0, 'f', 3);
}

// The file's name without folder and extension: CI tools split class names at dots, so none
// is left in it.
QString SuiteName(const QString& file) {
  // "bench.v2.scpi" loses its last extension here and becomes "bench_v2" below.
  QString name = QFileInfo(file).completeBaseName();
  name.replace(QLatin1Char('.'), QLatin1Char('_'));
  // Both "-" and a name with nothing before its extension, such as ".scpi", are shown as stdin.
  return XmlName(name.isEmpty() || file == QLatin1String("-") ? QStringLiteral("stdin") : name);
}

void WriteProperty(QXmlStreamWriter& xml, const QString& name, const QString& value) {
  xml.writeStartElement("property");
  xml.writeAttribute("name", name);
  xml.writeAttribute("value", XmlName(value));
  xml.writeEndElement();
}

void WriteResult(QXmlStreamWriter& xml, const LineResult& line) {
  QStringList errors;
  for (const QByteArray& error : line.errors) errors << XmlName(AnswerText(error));
  // The attribute holds the first error alone; the element's text below lists them all. A line
  // without error records shows its outcome's name instead.
  const QString message = errors.isEmpty() ? OutcomeName(line.outcome) : errors.constFirst();
  switch (line.outcome) {
    case LineOutcome::Ok:
    case LineOutcome::Comment:
      // A testcase without a child element counts as passed.
      return;
    case LineOutcome::Error:
    case LineOutcome::NoReply:
      xml.writeStartElement("failure");
      break;
    case LineOutcome::WriteFailed:
      xml.writeStartElement("error");
      break;
    case LineOutcome::NotSent:
      // Closed here with an early return: a skipped line takes neither the type nor the error text
      // written below.
      xml.writeStartElement("skipped");
      xml.writeAttribute("message", QStringLiteral("not sent"));
      xml.writeEndElement();
      return;
  }
  xml.writeAttribute("message", message);
  xml.writeAttribute("type", OutcomeName(line.outcome));
  xml.writeCharacters(errors.join('\n'));
  xml.writeEndElement();
}

}  // namespace

QByteArray JunitReport(const RunReport& report) {
  int failures = 0;
  int errors = 0;
  int skipped = 0;
  int tested = 0;
  for (const LineResult& line : report.lines) {
    // Each comparison adds 0 or 1: one line each of Ok, Error, Comment and NotSent gives 3 tested,
    // 1 failure, 0 errors and 1 skipped.
    tested += line.outcome != LineOutcome::Comment;
    failures += line.outcome == LineOutcome::Error || line.outcome == LineOutcome::NoReply;
    errors += line.outcome == LineOutcome::WriteFailed;
    skipped += line.outcome == LineOutcome::NotSent;
  }
  const QString tests = QString::number(tested);
  // The time from start to finish, not the sum of the lines' own times.
  const QString time = Seconds(std::chrono::milliseconds(report.started.msecsTo(report.finished)));

  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement("testsuites");
  xml.writeAttribute("name", QStringLiteral("corvload-run"));
  xml.writeAttribute("tests", tests);
  xml.writeAttribute("failures", QString::number(failures));
  xml.writeAttribute("errors", QString::number(errors));
  xml.writeAttribute("skipped", QString::number(skipped));
  xml.writeAttribute("time", time);

  xml.writeStartElement("testsuite");
  const QString suite = SuiteName(report.file);
  xml.writeAttribute("name", suite);
  xml.writeAttribute("tests", tests);
  xml.writeAttribute("failures", QString::number(failures));
  xml.writeAttribute("errors", QString::number(errors));
  xml.writeAttribute("skipped", QString::number(skipped));
  xml.writeAttribute("time", time);
  // Local time without an offset, as the JUnit schema has it.
  xml.writeAttribute("timestamp", report.started.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
  xml.writeStartElement("properties");
  WriteProperty(xml, "file", report.file);
  WriteProperty(xml, "resource", QString::fromLatin1(report.resource));
  WriteProperty(xml, "interface", report.interfaceChoice);
  WriteProperty(xml, "visa", report.visa);
  WriteProperty(xml, "verdict", VerdictName(report.verdict));
  WriteProperty(xml, "exit_code", QString::number(report.exitCode));
  if (report.instrument) WriteProperty(xml, "instrument", *report.instrument);
  xml.writeEndElement();

  for (const LineResult& line : report.lines) {
    // Left out here as in the count of tests.
    if (line.outcome == LineOutcome::Comment) continue;
    xml.writeStartElement("testcase");
    xml.writeAttribute(
        "name", "line " + QString::number(line.number) + ": " + XmlName(DecodedText(line.command)));
    xml.writeAttribute("classname", suite);
    xml.writeAttribute("time", Seconds(line.elapsed));
    WriteResult(xml, line);
    // XmlText, not XmlName, which would join an answer of several lines into one.
    if (line.answer) xml.writeTextElement("system-out", XmlText(QueryAnswerText(*line.answer)));
    xml.writeEndElement();
  }
  // Errors queued before line 1 failed no test case; they show with the run's messages.
  QStringList suiteErrors;
  for (const QByteArray& detail : report.pendingErrors) {
    suiteErrors << XmlName(AnswerText(PendingErrorRecord(detail)));
  }
  suiteErrors += report.messages;
  if (!suiteErrors.isEmpty()) {
    // Unlike the errors, the messages have not been filtered yet, so the joined text is.
    xml.writeTextElement("system-err", XmlText(suiteErrors.join('\n')));
  }
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes;
}

}  // namespace corvload
