/*
 * Tests the dialog that edits the instrument address and the timeout, mostly through the main
 * window, as an operator would use it. The fixture builds that window on a fake VISA library, a
 * recording toolkit and a settings folder of its own, so a value can be followed from the ini file
 * or a text box to the resource string a run opens. Showing the dialog blocks, so a test hands
 * over its actions first and they run while the dialog is up. Message boxes end up in the journal,
 * where the tests check their text or their absence.
 */
#include "ui/frm_com_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "settings/settings_store.h"
#include "support/comm_value_cases.h"
#include "support/fake_visa.h"
#include "support/modal.h"
#include "support/recording_toolkit.h"
#include "ui/frm_main.h"

namespace corvload {
namespace {

using testing::BoxEntry;
using testing::FakeVisa;
using testing::Journal;
using testing::RecordingToolkit;
using testing::WhenModal;

// The helpers open the ini file on their own, apart from the store the window uses, so a test can
// prepare or inspect it without adding to storeOpens.
class ComConfigTest : public ::testing::Test {
 protected:
  // The QSettings object is local because its destructor writes pending changes to disk: the value
  // is in the file when the helper returns, ready for the window's next look at the store.
  void Store(const char* key, const QString& value) {
    QSettings ini(dir.filePath("Corvload.ini"), QSettings::IniFormat);
    ini.setValue(QString("Startup_Config/") + key, value);
  }
  void Put(const QByteArray& bytes) {
    QFile file(dir.filePath("Corvload.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Falls back to a marker when the path cannot be opened as a file, so a folder in its place
  // compares equal before and after a save that left it alone.
  QByteArray Bytes() {
    QFile file(dir.filePath("Corvload.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not a file>");
  }
  QString Stored(const char* key) {
    QSettings ini(dir.filePath("Corvload.ini"), QSettings::IniFormat);
    return ini.value(QString("Startup_Config/") + key, "<absent>").toString();
  }
  frmComConfig& Dialog() { return window.Configuration().Dialog(); }
  QPushButton* Button(const char* name) { return Dialog().findChild<QPushButton*>(name); }
  // Opens the dialog from the menu, lets the test act in it, and returns when it is hidden.
  void OpenAndDo(const std::function<void(frmComConfig&)>& action) {
    // Registered before ShowConfiguration, which does not return until the dialog is hidden;
    // registered afterwards, the action would come too late.
    WhenModal([this, action](QWidget* modal) {
      ASSERT_EQ(modal, &Dialog());
      // Focus comes with activation, which may follow the showing.
      EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
      action(Dialog());
      // An action that leaves the dialog open is reported and the dialog hidden here, since
      // ShowConfiguration would otherwise not return and the test program would hang.
      if (Dialog().isVisible()) {
        ADD_FAILURE() << "dialog still shown";
        Dialog().hide();
      }
    });
    window.ShowConfiguration();
  }
  // Runs one automatic run on a one-line script and returns the resource string it opened.
  QString NextResource() {
    const QString path = dir.filePath("one.txt");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("*RST\r\n");
    f.close();
    EXPECT_TRUE(window.Runs().FileChosen(path));
    // Earlier runs leave their calls in the list, and the loop below returns the first viOpen it
    // meets, so the list must start empty.
    visa.calls.clear();
    // click() does nothing on a disabled button, so the button is enabled whatever state the
    // window left it in.
    window.findChild<QPushButton*>("cmdSend")->setEnabled(true);
    window.findChild<QPushButton*>("cmdSend")->click();
    for (const auto& call : visa.calls) {
      if (call.function == "viOpen") return QString::fromLatin1(call.bytes);
    }
    return {};
  }

  QTemporaryDir dir;
  int storeOpens = 0;
  // The path is built from dir at each call, so the store follows when a test swaps the folder.
  SettingsStore store{[this](const QString& application) {
    ++storeOpens;
    return std::make_unique<QSettings>(QDir(dir.path()).filePath(application + ".ini"),
                                       QSettings::IniFormat);
  }};
  Journal journal;
  FakeVisa visa{journal};
  RecordingToolkit toolkit{journal};
  // Declared last because it is built from the members above: they are constructed before it and
  // destroyed after it.
  frmMain window{visa, toolkit, store};
};

TEST_F(ComConfigTest, LayoutTabOrderAndNoDefaultButton) {
  EXPECT_EQ(Dialog().windowTitle(), "Communication Configuration");
  EXPECT_EQ(Dialog().size(), QSize(326, 160));
  const struct {
    const char* name;
    QRect geometry;
  } controls[] = {{"cmdDefault", {232, 120, 72, 25}}, {"cmdSave", {144, 120, 80, 25}},
                  {"cmdCancel", {80, 120, 56, 25}},   {"cmdOK", {16, 120, 56, 25}},
                  {"frmSetup", {16, 16, 289, 89}},    {"txtCorvAddr", {144, 56, 129, 19}},
                  {"txtTimeout", {144, 24, 129, 19}}, {"lblCorvAddr", {23, 57, 113, 17}},
                  {"lblTimeOut", {24, 24, 97, 17}}};
  for (const auto& c : controls) {
    auto* w = Dialog().findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(w->geometry(), c.geometry) << c.name;
  }
  EXPECT_EQ(Dialog().txtCorvAddr->toolTip(), "Enter Unit IEEE Address between 1 and 30");
  EXPECT_EQ(Dialog().txtTimeout->toolTip(), "Enter Timeout in milliseconds");
  // A push button in a QDialog is auto-default unless told otherwise, and Enter in a text box
  // could then press it, so both flags have to be off.
  for (const char* b : {"cmdOK", "cmdCancel", "cmdSave", "cmdDefault"}) {
    EXPECT_FALSE(Button(b)->isDefault() || Button(b)->autoDefault()) << b;
  }
  OpenAndDo([](frmComConfig& d) {
    QStringList order;
    // Seven steps for six controls: the seventh name shows that Tab wraps from cmdDefault back to
    // txtTimeout.
    for (int i = 0; i < 7; ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order.join(' '),
              "txtTimeout txtCorvAddr cmdOK cmdCancel cmdSave cmdDefault "
              "txtTimeout");
    d.findChild<QPushButton*>("cmdOK")->click();
  });
}

TEST_F(ComConfigTest, StartUpReadsNoSettingAndTheFirstSessionReadsTheStoreOnce) {
  EXPECT_EQ(storeOpens, 0);
  EXPECT_FALSE(window.Configuration().Exists());
  // Stored after the window was built and still used by the first run, so the address is read at
  // the first session and not at start-up.
  Store("CorvAddr", "12");
  EXPECT_EQ(NextResource(), "GPIB0::12::INSTR");
  EXPECT_EQ(storeOpens, 3);  // the timeout, the address, then the pause before each line
  EXPECT_EQ(NextResource(), "GPIB0::12::INSTR");
  EXPECT_EQ(storeOpens, 3);
}

TEST_F(ComConfigTest, EmptyStoreShowsTheBuiltInTexts) {
  EXPECT_EQ(Dialog().txtTimeout->text(), "10000");
  EXPECT_EQ(Dialog().txtCorvAddr->text(), "7");
}

// The 5 in the file is there to be left alone: the run opens 29 as typed, while the file still
// says 5. The second round types " 0 " and expects GPIB0::0::INSTR, so spaces around the number
// are dropped and 0 is a valid address.
TEST_F(ComConfigTest, OkKeepsTheTextForThisRunOnly) {
  Store("CorvAddr", "5");
  OpenAndDo([](frmComConfig& d) {
    d.txtCorvAddr->setText("29");
    d.findChild<QPushButton*>("cmdOK")->click();
  });
  EXPECT_EQ(NextResource(), "GPIB0::29::INSTR");
  EXPECT_EQ(Stored("CorvAddr"), "5");
  OpenAndDo([](frmComConfig& d) {
    d.txtCorvAddr->setText(" 0 ");
    d.findChild<QPushButton*>("cmdOK")->click();
  });
  EXPECT_EQ(NextResource(), "GPIB0::0::INSTR");
  // No message from the dialog: the only boxes are the two runs' final ones.
  EXPECT_EQ(journal.Only("box"), QStringList(2, testing::CompleteBox()));
}

// Only the timeout is edited, yet CorvAddr appears in the file as 7, because a save writes both
// fields as shown. Saving does not move the point Cancel returns to: the box goes back to 10000
// although the file now holds 2500.
TEST_F(ComConfigTest, SaveWritesBothKeysAndCancelStillRestoresTheShownTexts) {
  OpenAndDo([](frmComConfig& d) {
    d.txtTimeout->setText("2500");
    d.findChild<QPushButton*>("cmdSave")->click();
    EXPECT_TRUE(d.isVisible());
    d.findChild<QPushButton*>("cmdCancel")->click();
  });
  EXPECT_EQ(Stored("Timeout"), "2500");
  EXPECT_EQ(Stored("CorvAddr"), "7");
  EXPECT_EQ(Dialog().txtTimeout->text(), "10000");
}

// OK and Save Settings refuse a value that is not a whole number in its field's range: a box
// names the field and the range, the focus goes to the field, the dialog stays and nothing is
// written. Accepted values close and save as always.
TEST_F(ComConfigTest, RefusedValuesAreNamedAndNeitherCloseNorSave) {
  // Known values, so that a refused save can be recognised by the file still holding 1500 and 4.
  Store("Timeout", "1500");
  Store("CorvAddr", "4");
  for (const auto& c : testing::kCommValueCases) {
    for (const bool asAddress : {true, false}) {
      for (const char* button : {"cmdOK", "cmdSave"}) {
        SCOPED_TRACE(std::string(asAddress ? "address \"" : "timeout \"") + c.text + "\" " +
                     button);
        const bool accepted = asAddress ? c.address.has_value() : c.timeout.has_value();
        journal.entries.clear();
        bool hidden = false;
        bool focused = false;
        OpenAndDo([&](frmComConfig& d) {
          QLineEdit* box = asAddress ? d.txtCorvAddr : d.txtTimeout;
          // The other field holds a good value; the focus starts elsewhere.
          (asAddress ? d.txtTimeout : d.txtCorvAddr)->setText("20");
          d.findChild<QPushButton*>("cmdDefault")->setFocus();
          box->setText(c.text);
          d.findChild<QPushButton*>(button)->click();
          // Both states are taken before the Cancel below, which hides the dialog and would spoil
          // them.
          hidden = !d.isVisible();
          focused = box->hasFocus();
          if (d.isVisible()) d.findChild<QPushButton*>("cmdCancel")->click();
        });
        const QString field = asAddress ? "Corvane Address" : "Timeout (mSecs)";
        const QString range = asAddress ? "a whole number from 0 to 30"
                                        : "a whole number of milliseconds from 1 to 2147483647";
        if (accepted) {
          EXPECT_EQ(journal.Only("box"), QStringList());
          EXPECT_EQ(hidden, std::string(button) == "cmdOK");
          if (std::string(button) == "cmdSave") {
            EXPECT_EQ(Stored(asAddress ? "CorvAddr" : "Timeout"), c.text);
            // The save wrote the edited field and also the 20 in the other one, so both keys are
            // put back for the next round.
            Store("Timeout", "1500");
            Store("CorvAddr", "4");
          }
          continue;
        }
        EXPECT_EQ(journal.Only("box"),
                  QStringList(BoxEntry("Communication Configuration",
                                       field + ": \"" + c.text + "\" is not " + range + '.',
                                       BoxIcon::Exclamation)));
        EXPECT_FALSE(hidden);
        EXPECT_TRUE(focused);
        EXPECT_EQ(Stored("Timeout"), "1500");
        EXPECT_EQ(Stored("CorvAddr"), "4");
      }
    }
  }
}

// Only the timeout has a default key here, so Default shows 4000 for it and falls back to the
// built-in 7 for the address. Cancel brings back the 300 the dialog was opened with, and the file
// keeps it throughout.
TEST_F(ComConfigTest, DefaultTakesTheDefaultKeysAndCancelUndoesIt) {
  Store("Timeout", "300");
  Store("Default_Timeout", "4000");
  OpenAndDo([](frmComConfig& d) {
    d.findChild<QPushButton*>("cmdDefault")->click();
    EXPECT_EQ(d.txtTimeout->text(), "4000");
    EXPECT_EQ(d.txtCorvAddr->text(), "7");
    d.findChild<QPushButton*>("cmdCancel")->click();
  });
  EXPECT_EQ(Dialog().txtTimeout->text(), "300");
  EXPECT_EQ(Stored("Timeout"), "300");
}

TEST_F(ComConfigTest, CancelWithoutChangeChangesNothing) {
  Store("Timeout", "");
  OpenAndDo([](frmComConfig& d) { d.findChild<QPushButton*>("cmdCancel")->click(); });
  EXPECT_EQ(Dialog().txtTimeout->text(), "");
  EXPECT_EQ(Dialog().txtCorvAddr->text(), "7");
}

// Enter is sent even to the OK button itself and must not press it, since OK would hide the dialog
// and keep the 21. Closing the window then drops the 21, and the box shows 7 again.
TEST_F(ComConfigTest, EnterAndEscPressNothingAndTheCloseBoxActsAsCancel) {
  frmComConfig* first = &Dialog();
  OpenAndDo([](frmComConfig& d) {
    d.txtCorvAddr->setText("21");
    QTest::keyClick(d.txtCorvAddr, Qt::Key_Return);
    QTest::keyClick(d.txtCorvAddr, Qt::Key_Escape);
    QTest::keyClick(d.findChild<QPushButton*>("cmdOK"), Qt::Key_Enter);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.txtCorvAddr->text(), "21");
    d.close();
  });
  EXPECT_EQ(&Dialog(), first);  // the same object is shown again
  EXPECT_EQ(Dialog().txtCorvAddr->text(), "7");
}

TEST_F(ComConfigTest, OpenedDuringARunTheDialogHoldsTheRunAndServesTheNextSession) {
  bool opened = false;
  toolkit.onEvents = [&](int pass) {
    if (pass != 2) return;  // pass 1 reads the one-line script, pass 2 comes before its write
    opened = true;
    OpenAndDo([](frmComConfig& d) {
      d.txtCorvAddr->setText("3");
      d.findChild<QPushButton*>("cmdOK")->click();
    });
  };
  // The instrument was opened before the dialog appeared, so this run keeps address 7. Its
  // completion box comes last, which shows that the run went on once the dialog had closed.
  EXPECT_EQ(NextResource(), "GPIB0::7::INSTR");
  EXPECT_TRUE(opened);
  EXPECT_EQ(journal.entries.last(), testing::CompleteBox());
  toolkit.onEvents = nullptr;
  EXPECT_EQ(NextResource(), "GPIB0::3::INSTR");
}

TEST_F(ComConfigTest, AFileWithAByteOrderMarkSavesBothKeys) {
  // As a Windows editor writes it.
  Put("\xEF\xBB\xBF[Startup_Config]\r\nTimeout=3000\r\nCorvAddr=4\r\n");
  OpenAndDo([](frmComConfig& d) {
    EXPECT_EQ(d.txtTimeout->text(), "3000");
    EXPECT_EQ(d.txtCorvAddr->text(), "4");
    d.txtTimeout->setText("2500");
    d.txtCorvAddr->setText("9");
    d.findChild<QPushButton*>("cmdSave")->click();
    d.findChild<QPushButton*>("cmdOK")->click();
  });
  EXPECT_EQ(journal.Only("box"), QStringList());
  EXPECT_EQ(Stored("Timeout"), "2500");
  EXPECT_EQ(Stored("CorvAddr"), "9");
}

TEST_F(ComConfigTest, AFailedSaveIsReportedAndChangesNothing) {
  const struct {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"a folder in place of the file",
       [this] { ASSERT_TRUE(QDir(dir.path()).mkdir("Corvload.ini")); }},
      {"a file that QSettings cannot read whole",
       [this] { Put("\xEF\xBB\xBF[Startup_Config]\r\nTimeout=3000\r\n[CorvAddr=4\r\n"); }},
  };
  for (const auto& c : cases) {
    QTemporaryDir fresh;
    // The fixture takes over the new folder and fresh gets the old one, which is deleted at the
    // end of the round, so the cases do not see each other's file.
    dir.swap(fresh);
    c.prepare();
    const QByteArray before = Bytes();
    journal.entries.clear();
    OpenAndDo([](frmComConfig& d) {
      d.txtTimeout->setText("2500");
      d.findChild<QPushButton*>("cmdSave")->click();
      d.findChild<QPushButton*>("cmdOK")->click();
    });
    // OK is pressed after the failed save and hides the dialog without a second message, so one
    // box is all there may be.
    ASSERT_EQ(journal.Only("box").size(), 1) << c.name;
    EXPECT_TRUE(journal.entries.last().startsWith(
        "box critical Error | The settings could not be saved.\r\n"))
        << c.name;
    EXPECT_EQ(Bytes(), before) << c.name;
  }
}

// The dialog edits the texts it is given and gives back what its boxes hold; Cancel shows the
// given texts again. Nothing of it reads the store.
TEST(ComConfigValueTest, TheDialogEditsTheValueItIsGiven) {
  Journal journal;
  RecordingToolkit toolkit{journal};
  frmComConfig dialog(StoredSettings(nullptr), toolkit);
  dialog.SetValue({"3", "500"});
  EXPECT_EQ(dialog.txtCorvAddr->text(), "3");
  EXPECT_EQ(dialog.txtTimeout->text(), "500");
  dialog.txtCorvAddr->setText("12");
  EXPECT_EQ(dialog.Value().address, "12");
  EXPECT_EQ(dialog.Value().timeout, "500");
  // The 12 was read through Value() without OK being pressed, so Value() reports the boxes as they
  // stand. Cancel puts back the 3 given to SetValue().
  dialog.findChild<QPushButton*>("cmdCancel")->click();
  EXPECT_EQ(dialog.Value().address, "3");
  EXPECT_EQ(dialog.Value().timeout, "500");
  // Default without a store: the built-in texts.
  dialog.findChild<QPushButton*>("cmdDefault")->click();
  EXPECT_EQ(dialog.Value().address, "7");
  EXPECT_EQ(dialog.Value().timeout, "10000");
}

TEST_F(ComConfigTest, ExitWithoutTheDialogEverOpenedEndsCleanly) {
  window.findChild<QPushButton*>("cmdExit")->click();
  EXPECT_EQ(storeOpens, 2);  // created, recalled and unloaded on the way out
  EXPECT_FALSE(window.Configuration().Exists());
  EXPECT_EQ(journal.entries, QStringList{"end program"});
}

}  // namespace
}  // namespace corvload
