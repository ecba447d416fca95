/*
 * Checks the text, JSON and JUnit reports, the time format and the exit statuses on records made
 * by hand, without a run or an instrument. The fixture fills one RunReport with five lines of
 * different outcomes, and its tests pass that record to each writer. JSON and XML are read back
 * with Qt's parsers, so those tests hold the writers to content and validity and not to layout,
 * while the text report is compared byte by byte. Each test has a new fixture and may change its
 * report freely; the tests at the end build their own input.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <csignal>

#include "reports/report_json.h"
#include "reports/report_junit.h"
#include "reports/report_text.h"
#include "support/qt_printers.h"

namespace corvload {
namespace {

using std::chrono::milliseconds;

// A reply as the reply buffer leaves it in a record: the answer's first 24 bytes, the line
// end and the buffer's NULs included.
const QByteArray kUndefinedHeader("-113,\"Undefined header\"\n", 24);
// The length is given because the constructor would otherwise stop at the first NUL. Eleven
// characters, the line end, three blanks and nine NULs make the 24 bytes.
const QByteArray kShortAnswer("-222,\"Data\"\n   \0\0\0\0\0\0\0\0\0", 24);

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    report.file = "setups/bench 3.txt";
    report.resource = "GPIB0::12::INSTR";
    report.interfaceChoice = "@sim";
    report.visa = "built-in simulated bus";
    // A fixed offset keeps the expected times independent of the machine's time zone. Start and
    // finish are 1.755 s apart, which the JUnit test expects as the suite's time; the lines' own
    // times add up to 10.113 s, so the two cannot be mixed up.
    const QTimeZone plusTwo(2 * 3600);
    report.started = QDateTime(QDate(2024, 5, 6), QTime(14, 3, 7, 250), plusTwo);
    report.finished = QDateTime(QDate(2024, 5, 6), QTime(14, 3, 9, 5), plusTwo);
    report.lines = {
        {1, "*RST", LineOutcome::Ok, {}, milliseconds(52)},
        {2, "FOO", LineOutcome::Error, {kUndefinedHeader, kShortAnswer}, milliseconds(61)},
        {3,
         "BAR\x01",
         LineOutcome::NoReply,
         {"no reply to :syst:err? (BFFF0015)"},
         milliseconds(10000)},
        {4, "VOLT 5", LineOutcome::WriteFailed, {"write failed (BFFF0015)"}, milliseconds(0)},
        {5, "FREQ \xC3\xA9", LineOutcome::NotSent, {}, milliseconds(0)},
    };
    report.verdict = RunVerdict::Failed;
    // Set by hand, so it must be kept in step with the verdict: ExitStatusFor gives 3 for Failed.
    report.exitCode = 3;
    report.messages = {"Corvload: Error during Sending: Error: Timeout expired."};
  }
  RunReport report;
};

TEST_F(ReportTest, TextListsEachFailureInTheWindowsRecordFormatThenTheVerdict) {
  EXPECT_EQ(TextReport(report),
            "Line #: 2 Error: -113,\"Undefined header\"\n"
            "Line #: 2 Error: -222,\"Data\"\n"
            "Line #: 3 Error: no reply to :syst:err? (BFFF0015)\n"
            "Line #: 4 Error: write failed (BFFF0015)\n"
            "Failed: communication failure; 3 of 5 lines sent, 3 failed.\n");
}

TEST_F(ReportTest, TextVerdictLineForEachEnd) {
  // Only the verdict changes from row to row while the lines stay the same, so the words must come
  // from the verdict and the numbers from the lines. Unreadable alone gives no numbers.
  const struct {
    RunVerdict verdict;
    QByteArray line;
  } cases[] = {
      {RunVerdict::Complete, "Complete: 3 of 5 lines sent, 3 failed."},
      {RunVerdict::Errors, "Errors: 3 of 5 lines sent, 3 failed."},
      {RunVerdict::Interrupted, "Interrupted: 3 of 5 lines sent, 3 failed."},
      {RunVerdict::Unreadable, "Failed: the file could not be read; nothing was sent."},
  };
  for (const auto& c : cases) {
    report.verdict = c.verdict;
    // The line end in front makes sure that the verdict stands on a line of its own.
    EXPECT_TRUE(TextReport(report).endsWith("\n" + c.line + "\n")) << c.line.constData();
  }
  report.lines.clear();
  report.verdict = RunVerdict::Complete;
  EXPECT_EQ(TextReport(report), "Complete: 0 of 0 lines sent, 0 failed.\n");
}

TEST_F(ReportTest, JsonHoldsEveryField) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(JsonReport(report), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject o = document.object();
  EXPECT_EQ(o["file"].toString(), "setups/bench 3.txt");
  EXPECT_EQ(o["resource"].toString(), "GPIB0::12::INSTR");
  EXPECT_EQ(o["interface"].toString(), "@sim");
  EXPECT_EQ(o["visa"].toString(), "built-in simulated bus");
  EXPECT_EQ(o["started"].toString(), "2024-05-06T14:03:07.250+02:00");
  // Milliseconds are padded to three digits, so 5 ms reads .005, and the time keeps its own offset
  // and is not turned into UTC.
  EXPECT_EQ(o["finished"].toString(), "2024-05-06T14:03:09.005+02:00");
  EXPECT_EQ(o["verdict"].toString(), "failed");
  EXPECT_EQ(o["exit_code"].toInt(-1), 3);
  EXPECT_EQ(o["messages"].toArray(),
            QJsonArray{"Corvload: Error during Sending: Error: Timeout expired."});

  const QJsonArray lines = o["lines"].toArray();
  // The loop below uses one index for both lists, and a longer array would read past the five
  // expected rows.
  ASSERT_EQ(lines.size(), 5);
  const struct {
    int number;
    QString command;
    QString status;
    QJsonArray errors;
    int ms;
  } expected[] = {
      {1, "*RST", "ok", {}, 52},
      {2, "FOO", "error", {"-113,\"Undefined header\"", "-222,\"Data\""}, 61},
      {3, "BAR\x01", "no-reply", {"no reply to :syst:err? (BFFF0015)"}, 10000},
      {4, "VOLT 5", "write-failed", {"write failed (BFFF0015)"}, 0},
      {5, QString::fromUtf8("FREQ \u00e9"), "not-sent", {}, 0},
  };
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QJsonObject line = lines[i].toObject();
    const auto& e = expected[i];
    EXPECT_EQ(line["number"].toInt(), e.number);
    EXPECT_EQ(line["command"].toString(), e.command) << "line " << e.number;
    EXPECT_EQ(line["status"].toString(), e.status) << "line " << e.number;
    EXPECT_EQ(line["errors"].toArray(), e.errors) << "line " << e.number;
    EXPECT_EQ(line["ms"].toInt(-1), e.ms) << "line " << e.number;
  }
}

TEST_F(ReportTest, JunitIsWellFormedXmlWithOneCaseAndOneResultPerLine) {
  const QByteArray xml = JunitReport(report);
  QXmlStreamReader reader(xml);
  QStringList suites;
  QStringList cases;  // "name -> result element"
  QXmlStreamAttributes suite;
  QStringList properties;
  QStringList classNames;
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement()) continue;
    if (reader.name() == QLatin1String("property")) {
      properties << reader.attributes().value("name").toString() + "=" +
                        reader.attributes().value("value").toString();
    }
    if (reader.name() == QLatin1String("testsuite")) {
      suites << reader.attributes().value("name").toString();
      suite = reader.attributes();
    } else if (reader.name() == QLatin1String("testcase")) {
      // A line that went well has no result element, so its entry stays at the bare arrow.
      cases << reader.attributes().value("name").toString() + " ->";
      classNames << reader.attributes().value("classname").toString();
    } else if (reader.name() == QLatin1String("failure") ||
               reader.name() == QLatin1String("error") ||
               reader.name() == QLatin1String("skipped")) {
      // Elements come in document order, so a result belongs to the test case seen last. This
      // needs at least one test case before it, since last() must not be called on an empty list.
      cases.last() +=
          " " + reader.name().toString() + " " + reader.attributes().value("message").toString();
    }
  }
  // A control character in a command would make the document unreadable if it got through.
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << xml.data();
  // Named without folder or extension, so that CI tools do not split it at a dot; the path is
  // a property.
  EXPECT_EQ(suites, QStringList{"bench 3"});
  EXPECT_EQ(classNames, QStringList(5, "bench 3"));
  EXPECT_TRUE(properties.contains("file=setups/bench 3.txt"))
      << properties.join('\n').toStdString();
  EXPECT_EQ(suite.value("tests"), QLatin1String("5"));
  // An error reply and a missing reply count as failures, a failed write as an error and an unsent
  // line as skipped: 2 + 1 + 1, and the fifth line passed.
  EXPECT_EQ(suite.value("failures"), QLatin1String("2"));
  EXPECT_EQ(suite.value("errors"), QLatin1String("1"));
  EXPECT_EQ(suite.value("skipped"), QLatin1String("1"));
  EXPECT_EQ(suite.value("time"), QLatin1String("1.755"));
  EXPECT_EQ(cases, (QStringList{
                       "line 1: *RST ->",
                       "line 2: FOO -> failure -113,\"Undefined header\"",
                       "line 3: BAR -> failure no reply to :syst:err? (BFFF0015)",
                       "line 4: VOLT 5 -> error write failed (BFFF0015)",
                       QString::fromUtf8("line 5: FREQ \u00e9 -> skipped not sent"),
                   }));
}

// Whatever bytes a file or an instrument gives, each report stays a valid document and shows
// them as the window does: UTF-8, a byte that is not UTF-8 as U+FFFD.
TEST(ReportEncodingTest, EveryReportStaysValidAndDecodesUtf8ForAnyBytes) {
  // The reports treat control bytes differently. In the second row JSON keeps all of them; the
  // JUnit name drops 01 and ESC, keeps 7F and reads the tab back as a blank; the text report drops
  // 01, ESC and 7F but keeps the tab.
  const struct {
    const char* name;
    QByteArray bytes;
    QString json;   // the command as the JSON report gives it back
    QString junit;  // the same in the JUnit test case name, after "line 1: "
    // U+FFFD takes the three bytes EF BF BD here. "V\xff\xc3(\xe9" gives it three times: FF is
    // never valid, C3 lacks its second byte, and E9 lacks the two that should follow.
    QByteArray text;
  } cases[] = {
      {"NUL", QByteArray("A\0B", 3), QString::fromUtf16(u"A\u0000B", 3), "AB", "AB"},
      {"control bytes", "A\x01\x1b[2J\x7f\tB", QString::fromUtf16(u"A\u0001\u001b[2J\u007f\tB"),
       QString::fromUtf16(u"A[2J\u007f B"), "A[2J\tB"},
      {"invalid UTF-8", "V\xff\xc3(\xe9", QString::fromUtf16(u"V\ufffd\ufffd(\ufffd"),
       QString::fromUtf16(u"V\ufffd\ufffd(\ufffd"), "V\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD"},
      {"UTF-8", "FREQ \xc3\xa9 \xe2\x82\xac", QString::fromUtf16(u"FREQ \u00e9 \u20ac"),
       QString::fromUtf16(u"FREQ \u00e9 \u20ac"), "FREQ \xc3\xa9 \xe2\x82\xac"},
      {"CDATA end", "X]]>Y", "X]]>Y", "X]]>Y", "X]]>Y"},
      {"markup", "<a href=\"&amp;\">'&", "<a href=\"&amp;\">'&", "<a href=\"&amp;\">'&",
       "<a href=\"&amp;\">'&"},
  };
  for (const auto& c : cases) {
    RunReport report;
    report.file = "x.txt";
    // The same bytes as a command and as the instrument's answer.
    report.lines = {{1, c.bytes, LineOutcome::Error, {c.bytes}, milliseconds(1)}};
    report.verdict = RunVerdict::Errors;
    report.exitCode = 1;

    QJsonParseError parsed{};
    const QJsonDocument json = QJsonDocument::fromJson(JsonReport(report), &parsed);
    ASSERT_EQ(parsed.error, QJsonParseError::NoError) << c.name;
    const QJsonObject line = json.object()["lines"].toArray()[0].toObject();
    EXPECT_EQ(line["command"].toString(), c.json) << c.name;
    // Answers lose their NULs and trailing blanks (the reply buffer's padding) only.
    QString answer = c.json;
    // In the first row the command is expected with its NUL and the answer without it, as "AB".
    answer.remove(QChar(0));
    EXPECT_EQ(line["errors"].toArray()[0].toString(), answer) << c.name;

    const QByteArray xml = JunitReport(report);
    QXmlStreamReader reader(xml);
    QString caseName;
    QString failure;
    while (!reader.atEnd()) {
      reader.readNext();
      if (reader.isStartElement() && reader.name() == QLatin1String("testcase")) {
        caseName = reader.attributes().value("name").toString();
      }
      if (reader.isStartElement() && reader.name() == QLatin1String("failure")) {
        // Takes plain text only: a child element would raise a reader error, which the check after
        // the loop reports. This is where a "]]>" from the instrument could end a CDATA section
        // too early.
        failure = reader.readElementText();
      }
    }
    ASSERT_FALSE(reader.hasError()) << c.name << ": " << reader.errorString().toStdString() << "\n"
                                    << xml.constData();
    EXPECT_EQ(caseName, "line 1: " + c.junit) << c.name;
    EXPECT_FALSE(failure.isEmpty()) << c.name;

    EXPECT_EQ(TextReport(report),
              "Line #: 1 Error: " + c.text + "\nErrors: 1 of 1 lines sent, 1 failed.\n")
        << c.name;
  }
}

TEST(ReportTimeTest, IsoTimeAlwaysCarriesANumericOffset) {
  // With the offset of -05:30, a shift to UTC would change even the year, so a converted time
  // could not go unnoticed.
  const QDate day(2023, 12, 31);
  const QTime time(23, 59, 58, 7);
  // Offset zero must be written as +00:00, where Qt's own ISO format would put a Z.
  EXPECT_EQ(IsoTimeWithOffset(QDateTime(day, time, QTimeZone(0))), "2023-12-31T23:59:58.007+00:00");
  // The offset is -19800 seconds; the sign goes in front once, and the half hour becomes 30
  // minutes.
  EXPECT_EQ(IsoTimeWithOffset(QDateTime(day, time, QTimeZone(-(5 * 3600 + 30 * 60)))),
            "2023-12-31T23:59:58.007-05:30");
  EXPECT_EQ(IsoTimeWithOffset(QDateTime(day, time, QTimeZone(13 * 3600 + 45 * 60))),
            "2023-12-31T23:59:58.007+13:45");
}

TEST(ExitStatusTest, OneStatusPerEnd) {
  // An interrupted run gives 128 plus the signal's number, so SIGHUP, which is 1, gives 129.
  // Unreadable and Failed share the name "failed", and only the statuses 2 and 3 tell them apart.
  const struct {
    RunVerdict verdict;
    int signal;
    int status;
    const char* name;
  } cases[] = {
      {RunVerdict::Complete, 0, 0, "complete"},
      {RunVerdict::Errors, 0, 1, "errors"},
      {RunVerdict::Unreadable, 0, 2, "failed"},
      {RunVerdict::Failed, 0, 3, "failed"},
      {RunVerdict::Interrupted, SIGINT, 130, "interrupted"},
      {RunVerdict::Interrupted, SIGTERM, 143, "interrupted"},
      {RunVerdict::Interrupted, SIGHUP, 129, "interrupted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExitStatusFor(c.verdict, c.signal), c.status) << c.name;
    EXPECT_EQ(VerdictName(c.verdict), c.name);
  }
}

}  // namespace
}  // namespace corvload
