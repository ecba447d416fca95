/*
 * Checks the ways in which control characters are kept out of shown text: dropped, replaced by a
 * question mark, or written as escapes. Which characters count depends on the output, so the
 * expected results differ for the same input.
 */
#include "common/shown_text.h"

#include <gtest/gtest.h>

namespace corvload {
namespace {

// One text holding every character on which the outputs differ: NUL, tab, LF, CR, ESC, DEL,
// a letter beyond ASCII and XML's non-character U+FFFF.
const QString kMixed = QString::fromUtf8(
                           "a\0b\tc\nd\re\x1b"
                           "f\x7fg\xC3\xA9h",
                           16) +
                       QChar(0xFFFF);

TEST(ShownText, EachOutputKeepsItsOwnControls) {
  struct Case {
    KeptControls kept;
    QString shown;
  };
  // Xml keeps the line feed and carriage return that the other two drop, and drops U+FFFF, which
  // they keep.
  const Case cases[] = {
      {KeptControls::Tab, QString::fromUtf8("ab\tcdefg\xC3\xA9h") + QChar(0xFFFF)},
      {KeptControls::TabAndDelete, QString::fromUtf8("ab\tcdef\x7fg\xC3\xA9h") + QChar(0xFFFF)},
      {KeptControls::Xml, QString::fromUtf8("ab\tc\nd\ref\x7fg\xC3\xA9h")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutControls(kMixed, c.kept), c.shown) << static_cast<int>(c.kept);
  }
}

TEST(ShownText, BytesBeyondAsciiStayForUtf8) {
  // 0xC3 and 0xA9 together encode one letter, so losing either would break the UTF-8.
  EXPECT_EQ(WithoutControls(QByteArray("x\0\x7f\t\r\n\xC3\xA9", 8), KeptControls::Tab),
            QByteArray("x\t\xC3\xA9"));
}

TEST(ShownText, ControlsMarkedOneForOne) {
  // One mark per control keeps the length and the positions of the other characters; here the tab
  // is marked as well.
  EXPECT_EQ(ControlsMarked(QString::fromUtf8("A\x01"
                                             "B\x7f\t\xC3\xA9")),
            QString::fromUtf8("A?B??\xC3\xA9"));
}

TEST(ShownText, EscapesAsRecordOrCString) {
  const QByteArray bytes("\n\r\t\x1b\x7f\"\\\xC3z", 9);
  EXPECT_EQ(Escaped(bytes, EscapeStyle::Record), QByteArray("\\n\\r\\t\\x1B\\x7F\"\\\xC3z"));
  // Unlike Record, this style escapes quotes, backslashes and bytes beyond ASCII, and writes the
  // tab as a hex escape.
  EXPECT_EQ(Escaped(bytes, EscapeStyle::CString),
            QByteArray("\\n\\r\\x09\\x1b\\x7f\\\"\\\\\\xc3z"));
}

TEST(ShownText, PrintableAsciiIsSpaceToTilde) {
  EXPECT_FALSE(IsPrintableAscii(0x1F));
  EXPECT_TRUE(IsPrintableAscii(' '));
  EXPECT_TRUE(IsPrintableAscii('~'));
  EXPECT_FALSE(IsPrintableAscii(0x7F));
  EXPECT_FALSE(IsPrintableAscii(0xE9));
}

}  // namespace
}  // namespace corvload
