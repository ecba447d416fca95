#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "runner/run_context.h"

namespace corvload {
namespace {

struct DisplayCase {
  const char* name;
  QByteArray record;
  QString shown;
};

// A pane shows a record's printable characters and tabs; control bytes and DEL are dropped
// wherever they stand, and everything else (UTF-8 included) is kept as it is.
TEST(DisplayTextTest, DropsControlBytesAndKeepsTheRest) {
  const DisplayCase cases[] = {
      {"plain", "FREQ 1 GHz", "FREQ 1 GHz"},
      {"empty", "", ""},
      {"tab kept", "A\tB", "A\tB"},
      {"controls dropped", QByteArray("\x01Line\x07 #\x1b: 2\x7f", 13), "Line #: 2"},
      {"only controls", QByteArray("\x00\x1f\x7f", 3), ""},
      {"NUL inside", QByteArray("AB\0CD", 5), "ABCD"},
      {"control inside a UTF-8 sequence", "\xc3\x07\xa9", QString::fromUtf8("\xc3\xa9")},
      {"UTF-8 kept",
       "DISP:TEXT \"\xc2\xb0"
       "C\"",
       QString::fromUtf8("DISP:TEXT \"\xc2\xb0"
                         "C\"")},
  };
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(DisplayText(c.record), c.shown) << c.name;
    const QString roomy = DisplayText(c.record, 1);
    EXPECT_EQ(roomy, c.shown) << c.name;
    EXPECT_GE(roomy.capacity(), roomy.size() + 1) << c.name;
  }
}

// Bytes that are not UTF-8, and a mark at the start, are decoded as the rest of the program decodes
// local text.
TEST(DisplayTextTest, MalformedBytesDecodeAsLocalText) {
  for (const QByteArray& record :
       {QByteArray("A\xff"
                   "B"),
        QByteArray("\xc3"), QByteArray("\xe2\x82"), QByteArray("\xef\xbb\xbfX")}) {
    EXPECT_EQ(DisplayText(record), QString::fromLocal8Bit(record)) << record.toHex().constData();
  }
}

TEST(DisplayTextTest, LongRecordWithAControlByteNearTheEnd) {
  QByteArray record(1 << 20, 'x');
  record[record.size() - 2] = '\r';
  const QString shown = DisplayText(record);
  EXPECT_EQ(shown.size(), record.size() - 1);
  EXPECT_FALSE(shown.contains(QLatin1Char('\r')));
}

// An answer shown beside its line keeps its text on one line: the line end goes, other control
// characters show as escapes instead of vanishing.
TEST(DisplayTextTest, AnsweredQueryLinesShowTheirAnswerOnOneLine) {
  EXPECT_EQ(AnsweredLineEntry("*IDN?", "Corvane,CRV-310,SIM0001,1.00\n"),
            "*IDN?  \xE2\x86\x92  Corvane,CRV-310,SIM0001,1.00");
  EXPECT_EQ(AnsweredLineEntry("Q?", "a\r\n"), "Q?  \xE2\x86\x92  a");
  EXPECT_EQ(AnsweredLineEntry("Q?", QByteArray("a\0b\tc\x7f\n\n", 8)),
            "Q?  \xE2\x86\x92  a\\x00b\\tc\\x7F\\n");
  EXPECT_EQ(DisplayText(AnsweredLineEntry("Q?", "")), QString::fromUtf8("Q?  \u2192  "));
}

}  // namespace
}  // namespace corvload
