/*
 * Drives the real main window with synthetic clicks, keys, drops and a close, and checks what it
 * shows and what it asks of its surroundings. A fake VISA layer and a recording toolkit stand in
 * for the instrument and the dialogs; what the program asks of the toolkit is read back from a
 * shared journal as ordered text entries. The usual path is to choose a script, start it with Send
 * or Step, end it by its last line or by Stop, and re-arm with Reset. A Send runs to its end
 * inside the click, so scripted answers, failures and event hooks have to be set before it.
 */
#include "ui/frm_main.h"
#include "ui/entry_pane.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "settings/settings_store.h"
#include "support/fake_visa.h"
#include "support/recording_toolkit.h"

namespace corvload {
namespace {

using testing::BoxEntry;
using testing::FakeVisa;
using testing::Journal;
using testing::RecordingToolkit;
using testing::VisaCall;

// A new fixture object is built for each test, so window, journal and settings folder start fresh
// and tests may run in any order.
class FrmMainTest : public ::testing::Test {
 protected:
  // Focus checks read QApplication::focusWidget(), which is null while no window of the
  // application is active. Hence the window is shown, waited for and activated before a test body
  // starts.
  FrmMainTest() {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
  }
  // Searches by the common base of push and radio buttons, so the cmd and opt names both work.
  // EXPECT is used because the ASSERT macros can't be used in a function that returns a value; a
  // wrong name is printed before the caller uses the null result.
  QAbstractButton* Button(const char* name) {
    auto* b = window.findChild<QAbstractButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  QAction* Action(const char* name) { return window.findChild<QAction*>(name); }
  QString Status() { return window.findChild<QLabel*>("lblStatus")->text(); }
  // Drags `urls` over the window and drops them there; whether each was accepted.
  std::pair<bool, bool> Drop(const QList<QUrl>& urls) {
    // Both events keep a pointer to this object instead of a copy, so it has to live until the
    // drop has been handled.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // Sent even when the enter event was refused, so the drop handler's own check is tested as
    // well as the first one.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
  }
  // The name may hold a subfolder, but that folder has to exist already, as QFile doesn't create
  // it. The file is closed when f goes out of scope, so the content is written by the time the
  // caller has the path.
  QString WriteFile(const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    return path;
  }
  // Joins the names in the order of this list, not in layout or tab order, so expected strings
  // must keep the same order: cmdSend before cmdStep, and cmdExit before the two modes.
  QString Enabled() {
    QStringList on;
    for (const char* name : {"cmdBrowse", "cmdSend", "cmdStep", "cmdStop", "cmdReset", "cmdExit",
                             "optAutomatic", "optSingleStep"}) {
      if (Button(name)->isEnabled()) on << name;
    }
    return on.join(' ');
  }
  // Gives an empty string when nothing has the focus, which then shows up as a plain mismatch
  // instead of a crash.
  QString Focused() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "";
  }
  // Browse with a script of the given content.
  void BrowseTo(const QByteArray& content) {
    // Each call overwrites the same setup.txt, so a second call in one test changes the content
    // but not the path.
    const QString path = dir.filePath("setup.txt");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    // Closed by hand because f lives to the end of the function, while the click below needs the
    // content to be on disk.
    f.close();
    toolkit.fileToChoose = path;
    // A real click needs Browse to be enabled, so a test that has started a run must press Reset
    // before calling this again.
    QTest::mouseClick(Button("cmdBrowse"), Qt::LeftButton);
  }

  // Members are built from top to bottom and destroyed in reverse. The folder must come before the
  // store, the journal before the two fakes, and the window last, since it is built from the fakes
  // and the store and must be gone before them.
  QTemporaryDir dir;
  Journal journal;
  FakeVisa visa{journal};
  RecordingToolkit toolkit{journal};
  // Settings live in the test's temporary folder, so nothing remembered by one test, such as the
  // last browsed folder, reaches another.
  SettingsStore store = SettingsStore::InFolder(dir.path());
  frmMain window{visa, toolkit, store};
};

TEST_F(FrmMainTest, ControlsHaveTheirNamesCaptionsAndPlaces) {
  EXPECT_EQ(window.windowTitle(), "Corvane ver CRV-310B07");
  EXPECT_EQ(window.centralWidget()->size(), QSize(558, 436));
  // Geometry is x, y, width and height relative to the widget's parent, which is how three text
  // controls can all sit at (8, 16).
  const struct {
    const char* name;
    const char* caption;
    QRect geometry;
  } controls[] = {
      {"Frame3", "Memory Text File", {16, 40, 233, 49}},
      {"txtTextFile", "", {8, 16, 217, 21}},
      {"Frame2", "Configuration", {256, 40, 297, 321}},
      {"txtCommands", "", {8, 16, 281, 297}},
      {"Frame1", "Error Report", {16, 96, 233, 161}},
      {"txtError", "", {8, 16, 217, 137}},
      {"cmdReset", "Reset", {112, 336, 67, 25}},
      {"cmdStop", "Stop", {112, 304, 67, 25}},
      {"cmdStep", "Step", {40, 336, 67, 25}},
      {"optAutomatic", "Automatic", {40, 264, 95, 17}},
      {"optSingleStep", "Single Step", {40, 280, 95, 17}},
      {"cmdBrowse", "Browse", {184, 304, 67, 25}},
      {"cmdExit", "Exit", {184, 336, 67, 25}},
      {"cmdSend", "Send", {40, 304, 67, 25}},
      {"ImgLogo", "", {456, 0, 88, 22}},
      {"lblTitle", "Corvane Configuration Program", {8, 0, 305, 25}},
  };
  for (const auto& c : controls) {
    auto* widget = window.findChild<QWidget*>(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
    // The caption is compared according to the widget's type. A label with an empty caption is
    // skipped, as ImgLogo carries a picture, and the line edit matches no branch, so only its
    // place is checked.
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(b->text(), c.caption);
      EXPECT_EQ(b->accessibleName(), c.caption);
    } else if (auto* g = qobject_cast<QGroupBox*>(widget)) {
      EXPECT_EQ(g->title(), c.caption);
    } else if (auto* l = qobject_cast<QLabel*>(widget); l && *c.caption) {
      EXPECT_EQ(l->text(), c.caption);
    }
  }
  const QPixmap logo = window.findChild<QLabel*>("ImgLogo")->pixmap();
  EXPECT_EQ(logo.size(), QSize(88, 22));
  EXPECT_TRUE(Button("cmdSend")->font().bold());
  EXPECT_DOUBLE_EQ(Button("optAutomatic")->font().pointSizeF(), 9.75);
  EXPECT_DOUBLE_EQ(window.findChild<QLabel*>("lblTitle")->font().pointSizeF(), 12);
  EXPECT_EQ(window.findChild<QLineEdit*>("txtTextFile")->toolTip(),
            "Enter The Configuration Text File");
  for (const char* box : {"txtCommands", "txtError"}) {
    EXPECT_NE(window.findChild<EntryPane*>(box), nullptr) << box;
  }
}

TEST_F(FrmMainTest, StartsWithOnlyBrowseAndExitAndFocusOnBrowse) {
  EXPECT_EQ(Enabled(), "cmdBrowse cmdExit");
  EXPECT_FALSE(Button("optAutomatic")->isChecked());
  EXPECT_FALSE(Button("optSingleStep")->isChecked());
  EXPECT_EQ(Focused(), "cmdBrowse");
  // Starting the window must not open a session; the link stays closed until a run needs it.
  EXPECT_FALSE(window.Link().IsOpen());
}

TEST_F(FrmMainTest, TabOrderFollowsTheLayout) {
  BrowseTo("X\r\n");
  // Tab skips disabled widgets. After Browse these three are off, so they are forced on to make
  // their places in the order visible.
  Button("cmdStop")->setEnabled(true);
  Button("cmdReset")->setEnabled(true);
  Button("cmdStep")->setEnabled(true);
  Button("cmdBrowse")->setFocus();
  QStringList order;
  // Ten stops plus one more step: the eleventh name has to be cmdBrowse again, which proves that
  // the order closes into a ring. optAutomatic is enabled too but is not a stop of its own.
  for (int i = 0; i < 11; ++i) {
    order << Focused();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(order.join(' '),
            "cmdBrowse cmdExit cmdSend optSingleStep cmdStep cmdStop cmdReset txtError "
            "txtCommands txtTextFile cmdBrowse");
}

TEST_F(FrmMainTest, MenusHoldTheirItemsAndOnlyExitAndConfigurationAct) {
  const QList<QAction*> top = window.menuBar()->actions();
  ASSERT_EQ(top.size(), 4);
  EXPECT_EQ(top[0]->text(), "File");
  EXPECT_EQ(top[1]->text(), "Communication");
  EXPECT_EQ(top[2]->text(), "Report");
  EXPECT_EQ(top[3]->text(), "Help");
  QStringList file;
  for (QAction* a : top[0]->menu()->actions()) file << a->objectName() + "=" + a->text();
  EXPECT_EQ(file.join(' '), "mnuBrowse=B&rowse mnuSend=Send mnuStep=Step mnuExit=E&xit");
  // These items stay visible but disabled. A disabled action's shortcut doesn't fire, which is why
  // Ctrl+B can be assigned and still do nothing.
  for (const char* never : {"mnuBrowse", "mnuSend", "mnuStep"}) {
    EXPECT_FALSE(Action(never)->isEnabled()) << never;
  }
  EXPECT_EQ(Action("mnuBrowse")->shortcut(), QKeySequence("Ctrl+B"));
  EXPECT_EQ(Action("mnuExit")->shortcut(), QKeySequence("Ctrl+X"));
  EXPECT_EQ(Action("mnuConfiguration")->shortcut(), QKeySequence("Ctrl+C"));
  QStringList added;
  // Skips File and Communication, and gathers the items of Report and Help into one list.
  for (QAction* menu : top.mid(2)) {
    for (QAction* a : menu->menu()->actions()) added << a->objectName() + "=" + a->text();
  }
  EXPECT_EQ(added.join(' '),
            "mnuSaveReport=&Save Report\u2026 mnuCopyReport=C&opy Report mnuAbout=&About");
}

TEST_F(FrmMainTest, CtrlBDoesNothingAndCtrlXExitsEvenFromAPane) {
  QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(journal.entries.isEmpty());
  auto* pane = window.findChild<EntryPane*>("txtCommands");
  pane->setFocus();
  // Ctrl+X is the usual Cut key of a text control, so the key is sent to the focused pane to prove
  // that the menu's Exit wins there.
  QTest::keyClick(pane, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(journal.entries, QStringList{"end program"});
  EXPECT_TRUE(toolkit.ProgramEnding());
  EXPECT_TRUE(visa.calls.empty());
}

TEST_F(FrmMainTest, BrowseArmsTheWindowAndShowsTheBareFileName) {
  BrowseTo("X\r\n");
  // With no folder remembered yet, the dialog starts in the working folder.
  EXPECT_EQ(journal.entries.first(),
            "file dialog " + QDir::currentPath() + " Text Files (*.txt*)|*.txt*|All Files (*)|*|");
  // The state keeps the full path, which the run and the report need, while the text box shows
  // only the last part.
  EXPECT_EQ(window.State().ScriptPath, dir.filePath("setup.txt"));
  EXPECT_EQ(window.findChild<QLineEdit*>("txtTextFile")->text(), "setup.txt");
  EXPECT_EQ(Enabled(), "cmdBrowse cmdSend cmdExit optAutomatic optSingleStep");
  EXPECT_TRUE(Button("optAutomatic")->isChecked());
  EXPECT_EQ(Focused(), "cmdSend");
}

TEST_F(FrmMainTest, CancelledBrowseChangesNothing) {
  BrowseTo("X\r\n");
  // Moves the focus away from cmdSend, where the first Browse left it, so that a cancel that
  // wrongly moved it back would be noticed.
  Button("cmdExit")->setFocus();
  // An empty choice is how the toolkit plays a cancelled dialog.
  toolkit.fileToChoose.clear();
  Button("cmdBrowse")->click();  // the handler itself, without the focus a mouse click moves
  EXPECT_EQ(window.State().ScriptPath, dir.filePath("setup.txt"));
  EXPECT_EQ(Enabled(), "cmdBrowse cmdSend cmdExit optAutomatic optSingleStep");
  EXPECT_EQ(Focused(), "cmdExit");
}

TEST_F(FrmMainTest, FailingFileDialogIsReportedAndEndsLikeACancel) {
  toolkit.fileDialogFailure = "No dialog";
  // A valid choice is set along with the failure, so the empty ScriptPath below shows that the
  // failure path doesn't take it over.
  toolkit.fileToChoose = dir.filePath("setup.txt");
  Button("cmdBrowse")->click();
  // The first entry is the dialog request itself; what follows must be the beep and then the box,
  // in that order.
  EXPECT_EQ(journal.entries.mid(1),
            QStringList({"beep", BoxEntry("Corvload", "Error during Browse sub, No dialog",
                                          BoxIcon::None)}));
  EXPECT_TRUE(window.State().ScriptPath.isEmpty());
  EXPECT_EQ(Enabled(), "cmdBrowse cmdExit");
}

// Enabled controls, selected mode and focus after each handler, on the real widgets.
TEST_F(FrmMainTest, RunControlsFollowTheStateTable) {
  BrowseTo("A\r\nB\r\n");
  QTest::mouseClick(Button("optSingleStep"), Qt::LeftButton);
  EXPECT_EQ(Enabled(), "cmdBrowse cmdStep cmdExit optAutomatic optSingleStep");
  EXPECT_EQ(Focused(), "cmdStep");
  QTest::mouseClick(Button("optAutomatic"), Qt::LeftButton);
  EXPECT_EQ(Enabled(), "cmdBrowse cmdSend cmdExit optAutomatic optSingleStep");
  EXPECT_EQ(Focused(), "cmdSend");

  // A new file while Single Step is selected returns to Automatic.
  QTest::mouseClick(Button("optSingleStep"), Qt::LeftButton);
  BrowseTo("A\r\nB\r\n");
  EXPECT_TRUE(Button("optAutomatic")->isChecked());
  EXPECT_EQ(Enabled(), "cmdBrowse cmdSend cmdExit optAutomatic optSingleStep");

  // Single Step: first press, Stop, Reset.
  QTest::mouseClick(Button("optSingleStep"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdStep"), Qt::LeftButton);
  // The run is now between two lines: the other mode, Browse and Reset are off, so neither script
  // nor mode can change under the open session.
  EXPECT_EQ(Enabled(), "cmdStep cmdStop cmdExit optSingleStep");
  QTest::mouseClick(Button("cmdStop"), Qt::LeftButton);
  // Stop doesn't re-arm the window; Reset is the only way on besides Exit.
  EXPECT_EQ(Enabled(), "cmdReset cmdExit");
  EXPECT_FALSE(window.Link().IsOpen());
  QTest::mouseClick(Button("cmdReset"), Qt::LeftButton);
  // Reset keeps the chosen mode, so Step is armed here, where after an automatic run it is Send.
  EXPECT_EQ(Enabled(), "cmdBrowse cmdStep cmdExit optAutomatic optSingleStep");
  EXPECT_TRUE(Button("optSingleStep")->isChecked());
  // All progress has to go back to its start, otherwise the next first press would continue the
  // old run or see the old stop request.
  EXPECT_EQ(window.State().StepIndex, 0);
  EXPECT_EQ(window.State().LastLineIndex, 0);
  EXPECT_FALSE(window.Runs().StopRequested());
  EXPECT_FALSE(window.Runs().StepRunActive());
  EXPECT_TRUE(window.findChild<EntryPane*>("txtCommands")->Text().isEmpty());

  // Automatic: a whole run, then Reset.
  QTest::mouseClick(Button("optAutomatic"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdSend"), Qt::LeftButton);
  EXPECT_EQ(Enabled(), "cmdReset cmdExit");
  // New entries go on top, so sending A and then B reads B, A.
  EXPECT_EQ(window.findChild<EntryPane*>("txtCommands")->Text(), "B\nA\n");
  EXPECT_EQ(journal.entries.last(), testing::CompleteBox());
  QTest::mouseClick(Button("cmdReset"), Qt::LeftButton);
  EXPECT_EQ(Enabled(), "cmdBrowse cmdSend cmdExit optAutomatic optSingleStep");
}

TEST_F(FrmMainTest, StopDuringAnAutomaticRunIsHandledBetweenLines) {
  BrowseTo("A\r\nB\r\nC\r\n");
  // Runs while the Send click is still being handled, so Stop is pressed from inside the run, as a
  // user's click during event processing would be.
  toolkit.onEvents = [&](int pass) {
    if (pass == 3 + 2) QTest::mouseClick(Button("cmdStop"), Qt::LeftButton);
  };
  QTest::mouseClick(Button("cmdSend"), Qt::LeftButton);
  // The first query asks what earlier use left in the queue.
  EXPECT_EQ(visa.Writes(), QList<QByteArray>({":syst:err?", "A", ":syst:err?", "B", ":syst:err?"}));
  // A stopped run leaves the same controls as a finished one. Line B still got its error query,
  // and C was not sent.
  EXPECT_EQ(Enabled(), "cmdReset cmdExit");
  EXPECT_FALSE(window.Link().IsOpen());
}

// A query line's answer shows beside it, a comment as written; an error left in the queue
// before the run is shown apart and fails nothing.
TEST_F(FrmMainTest, TheCommandPaneShowsAnswersAndCommentsAndTheErrorPanePendingErrors) {
  BrowseTo("# identify\r\n*IDN?\r\n");
  visa.pending = {"-221,\"Settings conflict\"\n"};
  // The first reply is shown beside the query; the second reports no error, so the error pane
  // holds only what was pending before.
  visa.answers = [](const QByteArray&) {
    return QList<QByteArray>{"ACME,X1,0,2\n", "+0,\"No error\"\n"};
  };
  QTest::mouseClick(Button("cmdSend"), Qt::LeftButton);
  EXPECT_EQ(window.findChild<EntryPane*>("txtCommands")->Text(),
            QString::fromUtf8("*IDN?  \u2192  ACME,X1,0,2\n# identify\n"));
  EXPECT_EQ(window.findChild<EntryPane*>("txtError")->Text(),
            "Before line 1 Error: -221,\"Settings conflict\"\n");
  EXPECT_EQ(journal.entries.last(), testing::CompleteBox());
}

TEST_F(FrmMainTest, BrowseOpensInTheFolderOfTheFileChosenLastEvenAfterARestart) {
  QDir(dir.path()).mkdir("scripts");
  toolkit.fileToChoose = WriteFile("scripts/a.txt", "A\r\n");
  Button("cmdBrowse")->click();
  // The second dialog is the one under test: the first only stores the folder of the chosen file.
  Button("cmdBrowse")->click();
  // The entry is split at spaces and counted from zero, so "file dialog /tmp/x/scripts ..." gives
  // the folder as field 2. This needs a temporary path without spaces.
  EXPECT_EQ(journal.entries.at(1).section(' ', 2, 2), dir.filePath("scripts"));
  // A second window on the same store plays the restart: the folder can reach it only through the
  // saved settings.
  frmMain again{visa, toolkit, store};
  journal.entries.clear();
  again.Browse();
  EXPECT_EQ(journal.entries.at(0).section(' ', 2, 2), dir.filePath("scripts"));
  // A remembered folder that is gone falls back to the working folder.
  QDir(dir.filePath("scripts")).removeRecursively();
  journal.entries.clear();
  again.Browse();
  EXPECT_EQ(journal.entries.at(0).section(' ', 2, 2), QDir::currentPath());
}

TEST_F(FrmMainTest, ADroppedFileIsTakenAsIfBrowsedAndOtherDropsAreRefused) {
  const QString a = WriteFile("a.txt", "A\r\n");
  const QString b = WriteFile("b.txt", "B\r\n");
  // A drop must hold exactly one local file. Two files, a folder and a web address are each
  // refused at both the enter and the drop event, and leave the state untouched.
  EXPECT_EQ(Drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}), std::make_pair(false, false));
  EXPECT_EQ(Drop({QUrl::fromLocalFile(dir.path())}), std::make_pair(false, false));
  EXPECT_EQ(Drop({QUrl("http://example.invalid/a.txt")}), std::make_pair(false, false));
  EXPECT_TRUE(window.State().ScriptPath.isEmpty());
  EXPECT_EQ(Drop({QUrl::fromLocalFile(a)}), std::make_pair(true, true));
  EXPECT_EQ(window.State().ScriptPath, a);
  EXPECT_EQ(window.findChild<QLineEdit*>("txtTextFile")->text(), "a.txt");
  EXPECT_EQ(Enabled(), "cmdBrowse cmdSend cmdExit optAutomatic optSingleStep");
  EXPECT_EQ(Focused(), "cmdSend");
  EXPECT_TRUE(Status().endsWith(a)) << Status().toStdString();
  // While Browse is off (a single-step run holds its session) a drop changes nothing.
  QTest::mouseClick(Button("optSingleStep"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdStep"), Qt::LeftButton);
  // The same kind of drop was accepted above, so the refusal here comes from the run and not from
  // the file.
  EXPECT_EQ(Drop({QUrl::fromLocalFile(b)}), std::make_pair(false, false));
  EXPECT_EQ(window.State().ScriptPath, a);
}

TEST_F(FrmMainTest, StatusBarShowsWhereTheRunStandsAndHowItEnded) {
  EXPECT_GT(window.statusBar()->height(), 0);
  // The status bar has to add its height below the form, as the fixed control positions rely on
  // this size.
  EXPECT_EQ(window.centralWidget()->size(), QSize(558, 436));
  // The label spans the status bar, whatever the window's width.
  auto* label = window.findChild<QLabel*>("lblStatus");
  EXPECT_GT(label->width(), window.statusBar()->width() - 10);
  window.resize(window.width() + 100, window.height());
  // The new size reaches the label through layout events, so they are processed before measuring.
  QApplication::processEvents();
  EXPECT_GT(label->width(), window.statusBar()->width() - 10);
  EXPECT_TRUE(window.statusBar()->rect().contains(label->geometry()));
  window.SetInterfaceInUse({"@sim", "built-in simulated bus", "built-in simulated bus"});
  BrowseTo("A\r\nFOO\r\nC\r\n");
  // The settings are still read on the configuration dialog's first use, not for the status bar.
  EXPECT_FALSE(window.Configuration().Exists());
  EXPECT_EQ(Status(), "built-in simulated bus   " + dir.filePath("setup.txt"));

  QStringList during;
  // The progress text is replaced once the run ends, and the click returns only then, so the texts
  // are collected on each event pass during the run.
  toolkit.onEvents = [&](int) { during << Status(); };
  visa.answer = [](const QByteArray& line) {
    return line == "FOO" ? QByteArray("-113,\"Undefined header\"\n") : QByteArray("+0\n");
  };
  QTest::mouseClick(Button("cmdSend"), Qt::LeftButton);
  EXPECT_TRUE(during.contains(
      QString::fromUtf8("line 1 of 3 \u00b7 0 failed \u00b7 0:00 elapsed \u00b7 estimating")))
      << during.join('|').toStdString();
  EXPECT_EQ(Status(), "Errors: 3 of 3 lines sent, 1 failed.");
  QTest::mouseClick(Button("cmdReset"), Qt::LeftButton);
  // After a run the resource is named along with the interface, which the text before the run
  // couldn't do.
  EXPECT_EQ(Status(), "GPIB0::7::INSTR on built-in simulated bus   " + dir.filePath("setup.txt"));

  // Single Step: the next line to send.
  QTest::mouseClick(Button("optSingleStep"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdStep"), Qt::LeftButton);
  EXPECT_EQ(Status(), "next: line 2 of 3");
  QTest::mouseClick(Button("cmdStop"), Qt::LeftButton);
  EXPECT_EQ(Status(), "Interrupted: 1 of 3 lines sent, 0 failed.");
  // And a Single Step run to its last line ends with its outcome as a Send does.
  QTest::mouseClick(Button("cmdReset"), Qt::LeftButton);
  // Browsing goes back to Automatic, so Single Step has to be chosen again below.
  BrowseTo("A\r\nFOO\r\n");
  QTest::mouseClick(Button("optSingleStep"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdStep"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdStep"), Qt::LeftButton);
  // With two lines, the second press sends the last one and ends the run without Stop.
  EXPECT_EQ(Status(), "Errors: 2 of 2 lines sent, 1 failed.");
}

TEST_F(FrmMainTest, AFailedWriteIsExplainedUntilStopClosesTheSession) {
  BrowseTo("A\r\nB\r\n");
  visa.result = [](const VisaCall& call) {
    return call.function == "viWrite" && call.bytes == "B" ? VI_ERROR_CONN_LOST : VI_SUCCESS;
  };
  QTest::mouseClick(Button("cmdSend"), Qt::LeftButton);
  EXPECT_EQ(Status(),
            "Write failed on line 2 (BFFF00A6 VI_ERROR_CONN_LOST); press Stop to close the "
            "session.");
  EXPECT_TRUE(Button("cmdStop")->isEnabled());
  // A failed write leaves the run unfinished. Stop closes it, and only then does the status give
  // an outcome: B counts as failed but not as sent, hence 1 of 2.
  QTest::mouseClick(Button("cmdStop"), Qt::LeftButton);
  EXPECT_EQ(Status(), "Failed: communication failure; 1 of 2 lines sent, 1 failed.");
}

// The saved report holds each failure box with its cause, as corvload-run prints them.
TEST_F(FrmMainTest, TheSavedReportKeepsAFailureBoxWithItsCause) {
  BrowseTo("A\r\nB\r\n");
  visa.result = [](const VisaCall& call) {
    return call.function == "viWrite" && call.bytes == "B" ? VI_ERROR_CONN_LOST : VI_SUCCESS;
  };
  QTest::mouseClick(Button("cmdSend"), Qt::LeftButton);
  // The report belongs to a run that has ended, and after a failed write it is Stop that ends it.
  QTest::mouseClick(Button("cmdStop"), Qt::LeftButton);
  toolkit.saveAs = dir.filePath("r.json");
  Action("mnuSaveReport")->trigger();
  QFile saved(toolkit.saveAs);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QJsonArray messages =
      QJsonDocument::fromJson(saved.readAll()).object()["messages"].toArray();
  // Checked with ASSERT, as first() on an empty array is not allowed.
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages.first().toString(),
            "Corvload: Error during Sending: Error: description of BFFF00A6\n"
            "  cause: BFFF00A6 VI_ERROR_CONN_LOST: description of BFFF00A6");
}

TEST_F(FrmMainTest, TheLastRunsReportIsSavedInEachFormatUntilTheNextRunStarts) {
  EXPECT_FALSE(Action("mnuSaveReport")->isEnabled());
  EXPECT_FALSE(Action("mnuCopyReport")->isEnabled());
  BrowseTo("A\r\nFOO\r\n");
  visa.answer = [](const QByteArray& line) {
    return line == "FOO" ? QByteArray("-113,\"Undefined header\"\n") : QByteArray("+0\n");
  };
  QTest::mouseClick(Button("cmdSend"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdReset"), Qt::LeftButton);  // keeps the report
  ASSERT_TRUE(Action("mnuSaveReport")->isEnabled());

  // The copy is in the text format: the error lines, then the outcome that the status bar shows.
  Action("mnuCopyReport")->trigger();
  EXPECT_EQ(toolkit.clipboard,
            "Line #: 2 Error: -113,\"Undefined header\"\n"
            "Errors: 2 of 2 lines sent, 1 failed.\n");

  // The name's ending decides; without a known one, the filter it was chosen under.
  const struct {
    const char* name;
    const char* filter;
    const char* starts;
  } saves[] = {{"r.json", "Text (*.txt)", "{"},
               {"r.xml", "", "<?xml"},
               {"r.txt", "JUnit XML (*.xml)", "Line #: 2"},
               {"r", "JSON (*.json)", "{"}};
  for (const auto& save : saves) {
    journal.entries.clear();
    toolkit.saveAs = dir.filePath(save.name);
    toolkit.saveFilter = save.filter;
    Action("mnuSaveReport")->trigger();
    // The suggested name comes from the script, setup.txt giving setup-report.txt in the same
    // folder. value(0) yields an empty string when no dialog was asked for, so the check fails
    // without a crash.
    EXPECT_EQ(journal.entries.value(0), "save dialog " + dir.filePath("setup-report.txt") +
                                            " Text (*.txt);;JSON (*.json);;JUnit XML (*.xml)");
    QFile saved(toolkit.saveAs);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << save.name;
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.startsWith(save.starts)) << save.name << ": " << bytes.left(40).data();
  }
  // Written by the last row. Opening it as plain r also proves that no ending was added to the
  // chosen name.
  QFile jsonFile(dir.filePath("r"));
  ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
  const QJsonObject json = QJsonDocument::fromJson(jsonFile.readAll()).object();
  EXPECT_EQ(json["verdict"].toString(), "errors");
  EXPECT_EQ(json["file"].toString(), dir.filePath("setup.txt"));
  EXPECT_EQ(json["resource"].toString(), "GPIB0::7::INSTR");
  EXPECT_EQ(json["exit_code"].toInt(), 1);
  EXPECT_EQ(json["messages"].toArray().size(), 1);

  // The next run drops it; the run's end brings the new one.
  toolkit.onEvents = [&](int) { EXPECT_FALSE(Action("mnuSaveReport")->isEnabled()); };
  QTest::mouseClick(Button("cmdSend"), Qt::LeftButton);
  EXPECT_TRUE(Action("mnuSaveReport")->isEnabled());

  // A single-step run drops it at its first press and brings its own at its end, the same as
  // the automatic run's; Stop between two presses ends it too.
  toolkit.onEvents = nullptr;
  QTest::mouseClick(Button("cmdReset"), Qt::LeftButton);
  QTest::mouseClick(Button("optSingleStep"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdStep"), Qt::LeftButton);
  EXPECT_FALSE(Action("mnuSaveReport")->isEnabled());
  EXPECT_FALSE(Action("mnuCopyReport")->isEnabled());
  QTest::mouseClick(Button("cmdStep"), Qt::LeftButton);
  ASSERT_TRUE(Action("mnuCopyReport")->isEnabled());
  EXPECT_TRUE(Action("mnuSaveReport")->isEnabled());
  // The expected text is the same as the automatic run's, so the old copy is cleared; otherwise a
  // copy that did nothing would pass.
  toolkit.clipboard.clear();
  Action("mnuCopyReport")->trigger();
  EXPECT_EQ(toolkit.clipboard,
            "Line #: 2 Error: -113,\"Undefined header\"\n"
            "Errors: 2 of 2 lines sent, 1 failed.\n");

  // Single Step survives Reset, so Step can be pressed at once, and Stop then ends the run after
  // one of its two lines.
  QTest::mouseClick(Button("cmdReset"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdStep"), Qt::LeftButton);
  QTest::mouseClick(Button("cmdStop"), Qt::LeftButton);
  ASSERT_TRUE(Action("mnuCopyReport")->isEnabled());
  Action("mnuCopyReport")->trigger();
  EXPECT_TRUE(toolkit.clipboard.endsWith("Interrupted: 1 of 2 lines sent, 0 failed.\n"))
      << toolkit.clipboard.toStdString();
}

TEST_F(FrmMainTest, AFailedSaveNamesThePathAndTheCauseAndKeepsTheReport) {
  BrowseTo("A\r\n");
  QTest::mouseClick(Button("cmdSend"), Qt::LeftButton);
  journal.entries.clear();
  // The folder doesn't exist, so the file can't be opened.
  toolkit.saveAs = dir.filePath("missing/r.txt");
  Action("mnuSaveReport")->trigger();
  // The save dialog, the beep and the box, in this order.
  ASSERT_EQ(journal.entries.size(), 3);
  EXPECT_EQ(journal.entries[1], "beep");
  EXPECT_TRUE(journal.entries[2].startsWith(BoxEntry(
      "Save Report", "The report could not be saved to " + dir.filePath("missing/r.txt") + ":\r\n",
      BoxIcon::Critical)))
      << journal.entries[2].toStdString();
  // The exact cause depends on the system, so only its presence is checked. The fixed words take
  // 33 characters and the ending 3, so exceeding the path by more than 40 leaves at least 5 for
  // the cause.
  EXPECT_GT(journal.entries[2].size(), BoxEntry("Save Report", "", BoxIcon::Critical).size() +
                                           dir.filePath("missing/r.txt").size() + 40);
  // The report has to outlive a failed save, so that the user can try again with another path.
  EXPECT_TRUE(Action("mnuSaveReport")->isEnabled());
  toolkit.saveAs = dir.filePath("r.txt");
  Action("mnuSaveReport")->trigger();
  EXPECT_TRUE(QFile::exists(dir.filePath("r.txt")));
}

TEST_F(FrmMainTest, AboutNamesTheProgramItsLicenceAndTheInterface) {
  window.SetInterfaceInUse({"/usr/lib/libvisa.so", "VISA library /usr/lib/libvisa.so", ""});
  Action("mnuAbout")->trigger();
  // About is shown through the toolkit, as a single box without a beep.
  ASSERT_EQ(journal.entries.size(), 1);
  const QString& box = journal.entries[0];
  for (const char* part : {"About Corvload", "Corvload", "Licence", "/usr/lib/libvisa.so",
                           "VISA: VISA library /usr/lib/libvisa.so"}) {
    EXPECT_TRUE(box.contains(part)) << part << " in " << box.toStdString();
  }
}

TEST_F(FrmMainTest, PanesShowNewestFirstWithoutControlCharacters) {
  // The length is given because the text holds zero bytes, at which the plain constructor would
  // stop. 29 is 25 visible characters and spaces, the newline, two zeros and the last space. The
  // newline and zeros are dropped, the space stays, and the pane adds its own line end.
  window.PrependEntry(Pane::Errors, QByteArray("Line #: 3 Error: -113,\"x\"\n\0\0 ", 29));
  window.PrependEntry(Pane::Errors, "Line #: 7 Error: 5");
  EXPECT_EQ(window.findChild<EntryPane*>("txtError")->Text(),
            "Line #: 7 Error: 5\nLine #: 3 Error: -113,\"x\" \n");
  window.ClearPane(Pane::Errors);
  EXPECT_TRUE(window.findChild<EntryPane*>("txtError")->Text().isEmpty());
}

TEST_F(FrmMainTest, ClosingTheWindowEndsTheProgram) {
  window.close();
  // Closing the window ends in the same request to the toolkit as Ctrl+X, made exactly once.
  EXPECT_EQ(journal.entries, QStringList{"end program"});
  // Closing must not create the configuration dialog just to shut it down.
  EXPECT_TRUE(window.Configuration().Exists() == false);
}

}  // namespace
}  // namespace corvload
