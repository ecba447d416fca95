/*
 * Tests a pane that shows one entry per row, newest first, through its full text and offsets, its
 * painted rows, and what the mouse, keyboard, clipboard and a screen reader get from it. Row 0 is
 * the newest entry, so each prepend moves the older ones down by one. The text changes at once but
 * a row only when it is painted, which is why several tests call Paint before reading ShownText.
 */
#include "ui/entry_pane.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "support/qt_printers.h"

namespace corvload {
namespace {

class EntryPaneTest : public ::testing::Test {
 protected:
  EntryPaneTest() {
    // With no interval, prepended entries are not held back; the test of joint painting sets an
    // interval of its own.
    pane.SetRepaintInterval(std::chrono::milliseconds(0));
    pane.setGeometry(8, 16, 281, 297);
    pane.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
  }
  // Paints the pane as the event loop would between two lines of a run.
  void Paint() { pane.repaint(); }
  QPoint RowCentre(qsizetype row) { return pane.RowRect(row).center(); }

  EntryPane pane;
};

TEST_F(EntryPaneTest, EntriesReadNewestFirstEachFollowedByALineBreak) {
  EXPECT_EQ(pane.Text(), "");
  pane.PrependEntry("*RST");
  pane.PrependEntry("FOO 1");
  pane.PrependEntry("OUTP ON");
  EXPECT_EQ(pane.Text(), "OUTP ON\nFOO 1\n*RST\n");
  EXPECT_EQ(pane.EntryCount(), 3);
  EXPECT_EQ(pane.CharacterCount(), pane.Text().size());

  // Ranges within an entry, across entries, and beyond either end.
  const struct {
    qsizetype start, end;
    const char* text;
  } ranges[] = {{0, 4, "OUTP"}, {5, 10, "ON\nFO"}, {8, 19, "FOO 1\n*RST\n"},
                {14, 15, "*"},  {-3, 2, "OU"},     {17, 99, "T\n"},
                {10, 10, ""},   {12, 4, ""},       {19, 25, ""}};
  // The rows start at 0, 8 and 14, and the text has 19 characters. The end is exclusive, so 5 to
  // 10 gives "ON\nFO". Bounds outside the text are clipped, and a reversed range such as 12 to 4
  // is empty.
  for (const auto& r : ranges) {
    EXPECT_EQ(pane.TextRange(r.start, r.end), r.text) << r.start << ".." << r.end;
  }
  const struct {
    qsizetype offset, row;
  } rows[] = {{0, 0}, {7, 0}, {8, 1}, {13, 1}, {14, 2}, {18, 2}, {19, -1}, {-1, -1}};
  // A line break belongs to the row it ends: offset 7 is still row 0 and 8 is row 1. Offset 19,
  // just past the last break, has no row.
  for (const auto& r : rows) EXPECT_EQ(pane.RowAt(r.offset), r.row) << r.offset;
  EXPECT_EQ(pane.RowStart(2), 14);

  pane.Clear();
  EXPECT_EQ(pane.Text(), "");
  EXPECT_EQ(pane.EntryCount(), 0);
  pane.PrependEntry("again");
  EXPECT_EQ(pane.Text(), "again\n");
}

// A query line, once answered, becomes "line  →  answer" in place: the text, the offsets and the
// row as painted all follow.
TEST_F(EntryPaneTest, TheNewestEntryCanBeReplacedInPlace) {
  // Replacing in an empty pane must do nothing, not add an entry.
  pane.ReplaceNewestEntry("nothing to replace");
  EXPECT_EQ(pane.EntryCount(), 0);
  pane.PrependEntry("*RST");
  pane.PrependEntry("*IDN?");
  // Painting the old text first means the later check also covers anything the pane kept from that
  // paint.
  Paint();
  EXPECT_EQ(pane.ShownText(0), "*IDN?");
  const QString answered = QString::fromUtf8("*IDN?  \u2192  ACME,X1,0,2");
  pane.ReplaceNewestEntry(answered);
  EXPECT_EQ(pane.Text(), answered + "\n*RST\n");
  EXPECT_EQ(pane.CharacterCount(), pane.Text().size());
  EXPECT_EQ(pane.RowStart(1), answered.size() + 1);
  EXPECT_EQ(pane.RowAt(answered.size() + 1), 1);
  Paint();
  EXPECT_EQ(pane.ShownText(0), answered);
  EXPECT_EQ(pane.EntryCount(), 2);
}

TEST_F(EntryPaneTest, LongEntriesAreCutToTheRowFromAShortPrefix) {
  const QString longEntry = "SOURce:LIST:FREQuency " + QString(1'000'000, u'7');
  pane.PrependEntry(longEntry);
  pane.PrependEntry("*RST");
  Paint();
  EXPECT_EQ(pane.ShownText(0), "*RST");
  const QString shown = pane.ShownText(1);
  ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // Without its last character, the ellipsis, the shown text must be a true beginning of the
  // entry.
  EXPECT_TRUE(longEntry.startsWith(shown.chopped(1)));
  EXPECT_LT(shown.size(), 200);
  const int room = pane.viewport()->width();
  EXPECT_LE(pane.fontMetrics().horizontalAdvance(shown), room);
  // The whole entry is still there for copying and for a screen reader.
  EXPECT_EQ(pane.Text(), "*RST\n" + longEntry + "\n");

  pane.resize(120, 297);
  Paint();
  const QString narrower = pane.ShownText(1);
  // The cut has to be worked out again for the new width, not kept from the earlier paint.
  EXPECT_LT(narrower.size(), shown.size());
  EXPECT_LE(pane.fontMetrics().horizontalAdvance(narrower), pane.viewport()->width());
}

// Commands are placed from a table of their glyphs; any other text is shaped. Both are cut.
TEST_F(EntryPaneTest, RowsShowTheirEntryCutToTheWidthWhateverItsCharacters) {
  const struct {
    QString entry;
    // Whether the entry is expected to be too wide for its row.
    bool cut;
  } cases[] = {{"*RST", false},
               {QStringLiteral("DISP:TEXT \"5 \u00b5s \u03a9\""), false},
               {"TAB\tSEPARATED", false},
               {QString(300, u'W'), true},
               {QStringLiteral("\u03a9 ") + QString(300, u'W'), true},
               {"", false}};
  for (const auto& c : cases) pane.PrependEntry(c.entry);
  Paint();
  const qsizetype count = std::size(cases);
  for (qsizetype i = 0; i < count; ++i) {
    const auto& c = cases[i];
    // Prepending reverses the order: of the six cases, case 0 ends up in row 5 and the empty entry
    // in row 0.
    const QString shown = pane.ShownText(count - 1 - i);
    if (c.cut) {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(c.entry.startsWith(shown.chopped(1))) << shown.toStdString();
      EXPECT_LE(pane.fontMetrics().horizontalAdvance(shown), pane.viewport()->width());
    } else {
      EXPECT_EQ(shown, c.entry);
    }
  }
}

// A prefix that fits whole still shows that the entry goes on.
TEST_F(EntryPaneTest, AnEntryLongerThanItsPrefixShowsAnEllipsisEvenWhenThePrefixFits) {
  pane.PrependEntry(QString(5000, u'i'));
  pane.PrependEntry(QString(30, u'i'));
  Paint();
  // The same letter in a short entry gets no ellipsis, so the mark on the other row comes from its
  // length.
  EXPECT_EQ(pane.ShownText(0), QString(30, u'i'));
  EXPECT_TRUE(pane.ShownText(1).endsWith(QChar(0x2026)));
}

TEST_F(EntryPaneTest, CopyPutsTheSelectedEntriesWholeOnTheClipboard) {
  // The tail lies far beyond what a row can show, so a copy made from the cut text would lack it.
  const QString longEntry = QString(20'000, u'x') + "END";
  pane.PrependEntry("A");
  pane.PrependEntry(longEntry);
  pane.PrependEntry("C");
  QApplication::clipboard()->setText("before");
  pane.Copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "before") << "nothing selected, nothing copied";

  // The rows are now C, the long entry and A, so this selects the long one.
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, RowCentre(1));
  EXPECT_TRUE(pane.hasFocus());
  QTest::keyClick(&pane, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), longEntry);

  // Extends the selection from row 1 to row 2. Copied entries are joined by line breaks with none
  // after the last, unlike Text().
  QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), longEntry + "\nA");

  // A plain click starts a new selection, from which the Shift click then extends.
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, RowCentre(0));
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::ShiftModifier, RowCentre(1));
  EXPECT_EQ(pane.SelectedText(), "C\n" + longEntry);

  QTest::keyClick(&pane, Qt::Key_Home);
  EXPECT_EQ(pane.SelectedText(), "C");
  QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(pane.SelectedText(), "C\n" + longEntry + "\nA");

  // Prepending keeps the selection on the same entries.
  pane.PrependEntry("D");
  EXPECT_EQ(pane.SelectedText(), "C\n" + longEntry + "\nA");
  pane.Clear();
  EXPECT_EQ(pane.SelectedText(), "");
}

TEST_F(EntryPaneTest, TheContextMenuCopies) {
  pane.PrependEntry("A");
  pane.PrependEntry("B");
  QApplication::clipboard()->clear();
  QStringList offered;
  bool shown = false;
  // The menu has to run its event loop inside sendEvent for shown to be set when that call
  // returns. The action is therefore queued beforehand, and closing the menu lets the call end.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    shown = menu != nullptr;
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      // A disabled action would carry " (off)" and fail the comparison below.
      offered << action->text() + (action->isEnabled() ? "" : " (off)");
    }
    menu->actions().first()->trigger();
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, RowCentre(1),
                          pane.viewport()->mapToGlobal(RowCentre(1)));
  // A right click selects the entry under the pointer first.
  QTest::mousePress(pane.viewport(), Qt::RightButton, {}, RowCentre(1));
  QApplication::sendEvent(pane.viewport(), &event);
  ASSERT_TRUE(shown);
  EXPECT_EQ(offered, QStringList({"&Copy", "Select All"}));
  EXPECT_EQ(QApplication::clipboard()->text(), "A");
}

TEST_F(EntryPaneTest, ANewEntryBringsTheViewBackToTheTopAndKeysKeepTheCurrentRowInView) {
  for (int i = 0; i < 200; ++i) pane.PrependEntry(QString("line %1").arg(i));
  QScrollBar* bar = pane.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_TRUE(pane.RowRect(199).isEmpty());

  pane.setFocus();
  QTest::keyClick(&pane, Qt::Key_End);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The full line height shows that the last row is not clipped at the bottom edge.
  EXPECT_EQ(pane.RowRect(199).height(), pane.fontMetrics().lineSpacing());
  QTest::keyClick(&pane, Qt::Key_PageUp);
  EXPECT_FALSE(pane.RowRect(pane.CurrentRow()).isEmpty());
  EXPECT_LT(pane.CurrentRow(), 199);

  pane.PrependEntry("newest");
  // The view had been scrolled away from the top, so this shows that the new entry moved it back.
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(pane.RowAtPoint(RowCentre(0)), 0);
  EXPECT_EQ(pane.ShownText(0), "newest");
}

// Entries that come in faster than the repaint interval are painted together; what the pane
// shows meanwhile stays consistent, and the text holds every entry at once.
TEST_F(EntryPaneTest, EntriesWithinTheRepaintIntervalArePaintedTogether) {
  // An hour outlasts the test, so later entries appear only when something other than time brings
  // them in.
  pane.SetRepaintInterval(std::chrono::hours(1));
  pane.PrependEntry("A");  // the first one at once
  pane.PrependEntry("B");
  pane.PrependEntry("C");
  EXPECT_EQ(pane.Text(), "C\nB\nA\n");
  EXPECT_TRUE(pane.RowRect(0).isEmpty());
  EXPECT_TRUE(pane.RowRect(1).isEmpty());
  // A is row 2 in the text but is still painted at the top, as C and B are waiting.
  const QRect shownA = pane.RowRect(2);
  ASSERT_FALSE(shownA.isEmpty());

  // A click takes the entry painted where it landed, and brings the waiting ones in.
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, shownA.center());
  // The click goes by what was painted, so it selects A, although C is already row 0. Once C and B
  // are brought in, C takes the place where A was and A moves two lines down.
  EXPECT_EQ(pane.SelectedText(), "A");
  EXPECT_EQ(pane.RowRect(0).top(), shownA.top());
  EXPECT_EQ(pane.RowRect(2).top(), shownA.top() + 2 * pane.fontMetrics().lineSpacing());

  pane.PrependEntry("D");
  EXPECT_TRUE(pane.RowRect(0).isEmpty());
  // Brings D in without waiting for the interval to pass.
  pane.ShowNewEntries();
  EXPECT_FALSE(pane.RowRect(0).isEmpty());
}

// What a screen reader, and the end-to-end journeys, read of a pane.
TEST_F(EntryPaneTest, ForAScreenReaderThePaneIsOneReadOnlyTextNamedAfterItsFrame) {
  pane.setAccessibleName("Configuration");
  pane.setAccessibleDescription("txtCommands");
  pane.PrependEntry("*RST");
  pane.PrependEntry("FOO 1");
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&pane);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::EditableText);
  EXPECT_EQ(iface->text(QAccessible::Name), "Configuration");
  EXPECT_EQ(iface->text(QAccessible::Description), "txtCommands");
  EXPECT_TRUE(iface->state().readOnly);
  EXPECT_TRUE(iface->state().focusable);
  EXPECT_EQ(iface->childCount(), 0) << "no table of rows for a screen reader to walk";

  QAccessibleTextInterface* text = iface->textInterface();
  ASSERT_NE(text, nullptr);
  // "FOO 1\n" has 6 characters and "*RST\n" has 5.
  EXPECT_EQ(text->characterCount(), 11);
  EXPECT_EQ(text->text(0, text->characterCount()), "FOO 1\n*RST\n");
  int start = -1;
  int end = -1;
  EXPECT_EQ(text->textAtOffset(8, QAccessible::LineBoundary, &start, &end), "*RST\n");
  // Offset 8 lies in the second line, which runs from 6 up to but not including 11, its line break
  // counted.
  EXPECT_EQ(std::pair(start, end), std::pair(6, 11));

  // The selection grows to whole entries: 2 falls in the first and 9 in the second, so it is
  // reported as 0 to 11. That range includes the final line break, which SelectedText leaves out.
  text->setSelection(0, 2, 9);
  EXPECT_EQ(pane.SelectedText(), "FOO 1\n*RST");
  EXPECT_EQ(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(0, 11));
  text->removeSelection(0);
  EXPECT_EQ(text->selectionCount(), 0);
}

}  // namespace
}  // namespace corvload
