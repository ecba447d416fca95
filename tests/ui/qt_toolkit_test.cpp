/*
 * Drives QtToolkit with real Qt widgets and checks what a user would see or choose. Boxes and
 * dialogs block their caller, so a test first hands WhenModal a callback and then makes the
 * blocking call. The callback reads the widget into locals captured by reference and closes it,
 * which lets the call return. Long and short texts are judged against a plain QMessageBox showing
 * the same text. The test of the program's end runs an event loop of its own in a child process.
 */
#include "ui/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "support/modal.h"
#include "support/qt_printers.h"

namespace corvload {
namespace {

using testing::WhenModal;

TEST(QtToolkit, PauseWaitsAtLeastTheDelayOnTheSteadyClockWithoutSpinning) {
  QtToolkit toolkit;
  const auto start = std::chrono::steady_clock::now();
  // Processor time, read next to the steady clock: a wait that sleeps moves the steady clock by 30
  // ms but hardly moves this one.
  const std::clock_t cpuStart = std::clock();
  toolkit.Pause(std::chrono::milliseconds(30));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(30));
  // A busy loop would burn about as much processor time as it waits.
  const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  // Half the delay, so a sleeping wait has room for its own bookkeeping while a spin, near 0.030
  // s, still fails.
  EXPECT_LT(cpuSeconds, 0.015);
}

TEST(QtToolkit, FilterListsBecomeQtFilters) {
  // The list holds pairs of name and pattern, each part ended by a bar. This name already carries
  // its pattern in parentheses, so it is not added a second time.
  EXPECT_EQ(QtToolkit::QtFilter("Text Files (*.txt*)|*.txt*|"), "Text Files (*.txt*)");
  // Names without a pattern get theirs appended: semicolons inside it become spaces, and ";;"
  // joins the two filters.
  EXPECT_EQ(QtToolkit::QtFilter("Scripts|*.txt;*.scpi|All|*.*|"),
            "Scripts (*.txt *.scpi);;All (*.*)");
}

// What a box showed, read while it was up.
struct Seen {
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QString accessibleText;
  QSize size;
  QRect frame;
  QRect okButton;  // on the screen
  // Tells whether the box had a text area. The area belongs to the box, so it must not be followed
  // after the box closes; the tests only compare it with null.
  QPlainTextEdit* area = nullptr;
  QString areaText;
  bool areaScrolls = false;
  bool areaReadOnly = false;
  bool okHasFocus = false;
};

// Runs while the box is still blocking its caller. It copies everything the tests need, because
// the widgets may be gone once the box closes.
Seen ReadAndClose(QWidget* modal) {
  Seen seen;
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (box == nullptr) {
    ADD_FAILURE() << "not a message box";
    // Closed on this path too, or the call that opened the window would never return.
    modal->close();
    return seen;
  }
  // Focus comes with activation, which the platform may deliver after the box is up.
  EXPECT_TRUE(QTest::qWaitForWindowActive(box));
  // QMessageBox has no accessor for the label with its text, so the label is found by the object
  // name Qt gives it.
  auto* label = box->findChild<QLabel*>("qt_msgbox_label");
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  seen.title = box->windowTitle();
  seen.icon = box->icon();
  seen.text = label->text();
  seen.accessibleText = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
  seen.size = box->size();
  seen.frame = box->frameGeometry();
  // A widget's position is relative to its parent; mapping its own origin gives screen
  // coordinates, which can be compared with the screen's area.
  seen.okButton = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
  seen.okHasFocus = box->focusWidget() == ok;
  if (auto* area = box->findChild<QPlainTextEdit*>()) {
    seen.area = area;
    seen.areaText = area->toPlainText();
    // The maximum stays 0 while all the text is visible, so a larger value means there is
    // something to scroll to.
    seen.areaScrolls = area->verticalScrollBar()->maximum() > 0;
    seen.areaReadOnly = area->isReadOnly();
  }
  // Must come last: the click ends the box.
  ok->click();
  return seen;
}

Seen ShowThroughToolkit(const QString& text, const QString& title, BoxIcon icon) {
  Seen seen;
  // Set up before the box is shown, since ShowMessageBox does not return until this callback has
  // closed it.
  WhenModal([&seen](QWidget* modal) { seen = ReadAndClose(modal); });
  QtToolkit toolkit;
  toolkit.ShowMessageBox(text, title, icon);
  return seen;
}

Seen ShowPlainBox(const QString& text, const QString& title) {
  Seen seen;
  WhenModal([&seen](QWidget* modal) { seen = ReadAndClose(modal); });
  // The yardstick for ShowThroughToolkit: Warning is the icon that BoxIcon::Exclamation must turn
  // into, so sizes can be compared like for like.
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return seen;
}

// Builds a header line, an empty line and one line for each record, numbered 2, 4, 6 and so on.
// The header with its line end is 27 characters long, which the scrolling test relies on.
QString Summary(int records) {
  QString text = "Check configuration file \r\n";
  for (int i = 1; i <= records; ++i) {
    text += QString("\r\nLine #: %1 Error: -113,\"Undefined header\"").arg(i * 2);
  }
  return text;
}

// The dialog opens where it is told, and its history lists the folders chosen from before.
TEST(QtToolkit, FileDialogRemembersTheFoldersChosenFrom) {
  QTemporaryDir dir;
  QStringList files;
  // The third file goes back to the first folder, so by then the second folder can be in the
  // history only because it was remembered.
  for (const char* name : {"a/one.txt", "b/two.txt", "a/three.txt"}) {
    const QString path = dir.filePath(name);
    // Opening a file for writing does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    files << path;
  }
  // One toolkit serves all three dialogs, so that what one choice leaves behind can show up in the
  // next.
  QtToolkit toolkit;
  QStringList histories;
  QStringList openedIn;
  for (const QString& path : files) {
    WhenModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      // Read before selectFile, which can move the dialog to the file's folder.
      openedIn << dialog->directory().absolutePath();
      histories << dialog->history().join(',');
      dialog->selectFile(path);
      // QFileDialog makes accept protected, but it is public and virtual in QDialog, so the call
      // through the base still reaches the file dialog's own version.
      static_cast<QDialog*>(dialog)->accept();  // as Open does
    });
    EXPECT_EQ(toolkit.OpenFileDialog(QFileInfo(path).absolutePath(), "All Files (*)|*|"), path);
  }
  EXPECT_EQ(openedIn, QStringList({dir.filePath("a"), dir.filePath("b"), dir.filePath("a")}));
  // The dialog adds the folder it opens in by itself; the others come from the toolkit.
  EXPECT_FALSE(histories[0].split(',').contains(dir.filePath("b")));
  EXPECT_TRUE(histories[1].split(',').contains(dir.filePath("a"))) << histories[1].toStdString();
  EXPECT_TRUE(histories[2].split(',').contains(dir.filePath("b"))) << histories[2].toStdString();
}

TEST(QtToolkit, TextsThatFitShowAsInAnyMessageBox) {
  for (const QString& text : {QString("Configuration Complete!"),
                              QString("An error ocurred during communication!\r\nGo to "
                                      "Communication menu, and check the settings."),
                              Summary(25)}) {
    const Seen seen = ShowThroughToolkit(text, "Error during Reading", BoxIcon::Exclamation);
    const Seen plain = ShowPlainBox(text, "Error during Reading");
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.accessibleText, text);
    EXPECT_EQ(seen.area, nullptr);
    EXPECT_EQ(seen.size, plain.size);
    EXPECT_TRUE(seen.okHasFocus);
  }
}

TEST(QtToolkit, ATextTallerThanTheScreenScrollsBelowItsFirstLine) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // 512 lines in all: the header, an empty line and 510 records.
  const QString text = Summary(510);
  // The box as any message box would show it does not fit.
  ASSERT_GT(ShowPlainBox(text, "Error during Reading").size.height(), screen.height());

  const Seen seen = ShowThroughToolkit(text, "Error during Reading", BoxIcon::Exclamation);
  EXPECT_EQ(seen.title, "Error during Reading");
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.text, "Check configuration file ");
  // The label shows the first line only, yet a screen reader still gets the whole text.
  EXPECT_EQ(seen.accessibleText, text);
  ASSERT_NE(seen.area, nullptr);
  EXPECT_TRUE(seen.areaReadOnly);
  EXPECT_TRUE(seen.areaScrolls);
  // Dropping 27 characters removes the header (25) and its line end (2), so the area starts with
  // the empty line. QPlainTextEdit hands back line ends as a single "\n".
  EXPECT_EQ(seen.areaText, QString(text).remove(0, 27).replace("\r\n", "\n"));
  EXPECT_TRUE(screen.contains(seen.frame));
  EXPECT_TRUE(screen.contains(seen.okButton));
  EXPECT_TRUE(seen.okHasFocus);
}

// Ending the program ends the application's event loop for good, so it is tried in a process
// of its own.
TEST(QtToolkitDeathTest, EndingTheProgramIsFinal) {
  // This style starts the test program afresh for the child instead of carrying on in a fork of a
  // process where Qt is already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QtToolkit toolkit;
        QPushButton button("Send");
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
        button.show();
        QTimer::singleShot(0, [&] {
          // A click already queued when the program ends is dropped.
          QCoreApplication::postEvent(
              &button, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
          // A push button clicks when Space is released, so both events are needed for a click to
          // be possible.
          QCoreApplication::postEvent(
              &button, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
          toolkit.EndProgram();
          // Ending a program that is already ending must still give exit status 0.
          toolkit.EndProgram();
        });
        const int status = QApplication::exec();
        toolkit.ProcessEvents();
        std::exit(status == 0 && toolkit.ProgramEnding() && clicks == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A failure box reads as the plain box did; the cause waits under "Show Details…".
TEST(QtToolkit, AFailureBoxKeepsItsTextAndFoldsTheCauseIntoItsDetails) {
  FailureCause failure;
  failure.action = QStringLiteral("opening GPIB0::7::INSTR");
  failure.resource = QStringLiteral("GPIB0::7::INSTR");
  failure.interface = {QStringLiteral("vxi11://10.0.0.5:1024/gpib0"),
                       QStringLiteral("LAN/GPIB gateway 10.0.0.5:1024"),
                       {}};
  failure.status = VI_ERROR_RSRC_NFOUND;
  failure.cause = QStringLiteral("connection refused by 10.0.0.5:1024");
  QString text;
  QString details;
  QString title;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text();
    title = box->windowTitle();
    // Read through the getter, so the details need not be unfolded first.
    details = box->detailedText();
    box->accept();
  });
  QtToolkit toolkit;
  toolkit.ShowFailureBox("An error ocurred during communication!", "Error", BoxIcon::Critical,
                         failure);
  EXPECT_EQ(text, "An error ocurred during communication!");
  EXPECT_EQ(title, "Error");
  EXPECT_EQ(details,
            "While opening GPIB0::7::INSTR.\n"
            "Resource: GPIB0::7::INSTR\n"
            "Interface: vxi11://10.0.0.5:1024/gpib0 (LAN/GPIB gateway 10.0.0.5:1024)\n"
            "VISA status: BFFF0011 VI_ERROR_RSRC_NFOUND: Insufficient location information or the "
            "device or resource is not present in the system.\n"
            "Cause: connection refused by 10.0.0.5:1024");
}

}  // namespace
}  // namespace corvload
