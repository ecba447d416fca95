/*
 * Tests the dialog that selects the route to the instruments, and the function that asks an
 * instrument for its identity. An option and its fields are composed into one interface string,
 * stored in the ini file and taken apart again when the dialog is next opened; several tests
 * follow that path in one or both directions. Identify uses the choice as shown, saved or not,
 * together with the address and timeout held by the fixture, and writes its outcome into a label.
 * Entries refused on saving and failed writes appear in the journal as message boxes. The last
 * group calls AskIdentity directly on a fake VISA library and checks the calls it makes.
 */
#include "ui/frm_interface.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "link/visa_backend.h"
#include "settings/settings_store.h"
#include "support/fake_visa.h"
#include "support/modal.h"
#include "support/recording_toolkit.h"

namespace corvload {
namespace {

using testing::BoxEntry;
using testing::FakeVisa;
using testing::Journal;
using testing::RecordingToolkit;
using testing::VisaCall;
using testing::WhenModal;

// Field name and text: a text box's text, a combo box's edit text, a spin box's value.
using Fields = QList<QPair<const char*, QString>>;

// The dialog is built by Open() within each test and not by the fixture, because it already shows
// the stored settings and the environment variable once it exists: both have to be prepared first.
class InterfaceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable names an interface in the developer's shell; the dialog notes it.
    savedVariable_ = qgetenv(kVisaLibraryVariable);
    qunsetenv(kVisaLibraryVariable);
  }
  void TearDown() override {
    if (!savedVariable_.isNull()) qputenv(kVisaLibraryVariable, savedVariable_);
  }

  // The local QSettings object writes the value out when it is destroyed, so the file is complete
  // before a dialog is opened on it.
  void Store(const QString& value) {
    QSettings ini(dir.filePath("Corvload.ini"), QSettings::IniFormat);
    ini.setValue("Startup_Config/Interface", value);
  }
  // A missing key comes back as "<absent>", which lets a test show that nothing was stored at all.
  QString Stored() {
    QSettings ini(dir.filePath("Corvload.ini"), QSettings::IniFormat);
    return ini.value("Startup_Config/Interface", "<absent>").toString();
  }
  // A bus description file with one instrument.
  QString BusFile(int address, const QString& idn, int replyDelayMs = 0) {
    // The name is made of the address and the delay only, so a second file with the same pair
    // replaces the first: address 7 with delay 300 gives bus-7-300.json. The idn text goes into
    // the JSON as it is and must not hold quotes, backslashes or place markers such as %3.
    const QString path = dir.filePath(QString("bus-%1-%2.json").arg(address).arg(replyDelayMs));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString(R"({"instruments": [{"address": %1, "idn": "%2", "replyDelayMs": %3}]})")
                   .arg(address)
                   .arg(idn)
                   .arg(replyDelayMs)
                   .toUtf8());
    return path;
  }
  std::unique_ptr<frmInterface> Open() {
    // The dialog gets a function and not a copy of the texts, so an address or timeout changed
    // after this call is seen by the next Identify.
    return std::make_unique<frmInterface>(store, toolkit, [this] { return texts; });
  }

  template <typename T>
  static T* Find(frmInterface& d, const char* name) {
    T* widget = d.findChild<T*>(name);
    // ASSERT_NE cannot be used in a function that returns a value, so a wrong name is reported
    // here and the null pointer still goes back to the caller.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static void Choose(frmInterface& d, const char* option) {
    Find<QRadioButton>(d, option)->click();
  }
  // Sets the fields in the order given, by the kind of widget behind each name. A name that
  // belongs to some other kind of widget fails the test instead of being skipped, so a renamed or
  // replaced control is noticed.
  static void Fill(frmInterface& d, const Fields& fields) {
    for (const auto& [name, text] : fields) {
      QWidget* w = Find<QWidget>(d, name);
      if (auto* box = qobject_cast<QLineEdit*>(w)) {
        box->setText(text);
      } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // Sets the text as if it were typed, so it need not be one of the entries in the list.
        combo->setEditText(text);
      } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        // The spin box holds the number within its own range, so a value outside it would arrive
        // changed.
        spin->setValue(text.toInt());
      } else {
        ADD_FAILURE() << name << " is not a field";
      }
    }
  }
  // The counterpart of Fill, which can also read labels and the multi-line text box. A spin box
  // gives its bare number, so any prefix or suffix it displays does not matter.
  static QString Text(frmInterface& d, const char* name) {
    QWidget* w = Find<QWidget>(d, name);
    if (auto* box = qobject_cast<QLineEdit*>(w)) return box->text();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    if (auto* spin = qobject_cast<QSpinBox*>(w)) return QString::number(spin->value());
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return text->toPlainText();
    return "<not a field>";
  }
  // Joins the names of all checked options, so that two checked at once, or none, differ from the
  // single name the tests expect.
  static QString CheckedOption(frmInterface& d) {
    QStringList checked;
    for (QRadioButton* radio : d.findChildren<QRadioButton*>()) {
      if (radio->isChecked()) checked << radio->objectName();
    }
    return checked.join(' ');
  }
  static void Click(frmInterface& d, const char* button) { Find<QPushButton>(d, button)->click(); }

  QTemporaryDir dir;
  SettingsStore store{[this](const QString& application) {
    return std::make_unique<QSettings>(QDir(dir.path()).filePath(application + ".ini"),
                                       QSettings::IniFormat);
  }};
  Journal journal;
  RecordingToolkit toolkit{journal};
  // Read by the dialog when Identify is pressed. The tests that leave the address alone expect
  // GPIB0::7::INSTR.
  CommTexts texts;

 private:
  QByteArray savedVariable_;
};

TEST_F(InterfaceDialogTest, EachChoiceSavesItsStringAndReadsItBackUnchanged) {
  const QString bus = BusFile(7, "Acme,Bus,1,2");
  const struct {
    const char* option;
    Fields fields;
    QString expected;
  } cases[] = {
      {"optInstalledVisa", {}, "@ivi"},
      {"optInstalledVisa",
       {{"txtVisaLibrary", "/opt/visa/libvisa.so.7"}},
       "/opt/visa/libvisa.so.7"},
      {"optSimulated", {}, "@sim"},
      {"optSimulated", {{"txtBusFile", bus}}, bus + "@sim"},
      {"optGateway", {{"txtGatewayHost", " 10.0.0.5 "}}, "vxi11://10.0.0.5/gpib0"},
      {"optGateway",
       {{"txtGatewayHost", "gw.lab"}, {"txtGatewayPort", "1024"}, {"txtGatewayName", "gpib1"}},
       "vxi11://gw.lab:1024/gpib1"},
      {"optGateway", {{"txtGatewayHost", "fe80::1"}}, "vxi11://[fe80::1]/gpib0"},
      // Another choice's fields are left out.
      {"optLxi",
       {{"txtGatewayHost", "gw.lab"}, {"txtLxiHost", "10.0.0.9"}},
       "vxi11://10.0.0.9/inst0"},
      {"optLxi",
       {{"txtLxiHost", "127.0.0.1"}, {"txtLxiPort", "4000"}},
       "vxi11://127.0.0.1:4000/inst0"},
      {"optPrologixUsb", {{"cboSerialPort", "/dev/ttyUSB0"}}, "prologix:/dev/ttyUSB0"},
      {"optPrologixLan", {{"txtAdapterHost", "10.0.0.7"}}, "prologix://10.0.0.7"},
      {"optPrologixLan",
       {{"txtAdapterHost", "10.0.0.7"}, {"txtAdapterPort", "1234"}},
       "prologix://10.0.0.7"},
      {"optPrologixLan",
       {{"txtAdapterHost", "10.0.0.7"}, {"txtAdapterPort", "5000"}},
       "prologix://10.0.0.7:5000"},
      {"optLinuxGpib", {{"spnBoard", "2"}}, "linux-gpib:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    // Each round starts from the same stored string, so that what is read after the save is not
    // left over from the row before.
    Store("@sim");
    auto d = Open();
    Choose(*d, c.option);
    Fill(*d, c.fields);
    Click(*d, "cmdSave");
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->SavedInterface(), c.expected);
    EXPECT_EQ(Stored(), c.expected);

    // Opened again and saved as it is shown: the same string, so nothing was lost on the way.
    auto again = Open();
    EXPECT_EQ(CheckedOption(*again), QString(c.option));
    Click(*again, "cmdSave");
    EXPECT_EQ(Stored(), c.expected);
  }
  EXPECT_EQ(journal.Only("box"), QStringList());
}

TEST_F(InterfaceDialogTest, TheStoredStringIsShownInTheFields) {
  // The name after the last slash decides between the two vxi11 choices: gpib1 selects the
  // gateway, inst0 the LXI instrument. The scheme is recognised in capitals too. Fields of a
  // choice that was not selected keep their own defaults, so txtLxiName reads inst0 while a
  // gateway is shown.
  const struct {
    QString stored;
    const char* option;
    Fields shown;
  } cases[] = {
      {"", "optInstalledVisa", {{"txtVisaLibrary", ""}}},
      {"@ivi", "optInstalledVisa", {{"txtVisaLibrary", ""}}},
      {"/usr/lib/libvisa.so", "optInstalledVisa", {{"txtVisaLibrary", "/usr/lib/libvisa.so"}}},
      {"@sim", "optSimulated", {{"txtBusFile", ""}}},
      {"/data/bus.json@sim", "optSimulated", {{"txtBusFile", "/data/bus.json"}}},
      {"vxi11://10.0.0.5:1024/gpib1",
       "optGateway",
       {{"txtGatewayHost", "10.0.0.5"},
        {"txtGatewayPort", "1024"},
        {"txtGatewayName", "gpib1"},
        {"txtLxiName", "inst0"}}},
      {"VXI11://[fe80::1]/inst0",
       "optLxi",
       {{"txtLxiHost", "fe80::1"}, {"txtLxiPort", ""}, {"txtGatewayName", "gpib0"}}},
      {"prologix:/dev/ttyS7", "optPrologixUsb", {{"cboSerialPort", "/dev/ttyS7"}}},
      {"prologix://adapter.lab",
       "optPrologixLan",
       {{"txtAdapterHost", "adapter.lab"}, {"txtAdapterPort", ""}}},
      {"prologix://adapter.lab:5000", "optPrologixLan", {{"txtAdapterPort", "5000"}}},
      {"linux-gpib:3", "optLinuxGpib", {{"spnBoard", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    Store(c.stored);
    auto d = Open();
    EXPECT_EQ(CheckedOption(*d), QString(c.option));
    for (const auto& [name, text] : c.shown) EXPECT_EQ(Text(*d, name), text) << name;
    EXPECT_EQ(Text(*d, "lblIdentify"), "");
    // Only the chosen option's fields take input.
    EXPECT_EQ(Find<QWidget>(*d, "txtGatewayHost")->isEnabled(), c.option == QString("optGateway"));
    EXPECT_EQ(Find<QWidget>(*d, "spnBoard")->isEnabled(), c.option == QString("optLinuxGpib"));
  }
}

TEST_F(InterfaceDialogTest, AStoredStringThatCannotBeUsedSelectsInstalledVisaWithANote) {
  // One string without a host, one with an unknown keyword and one with a board number that is not
  // accepted.
  for (const QString stored : {"vxi11:///gpib0", "@visa", "linux-gpib:99"}) {
    SCOPED_TRACE(stored.toStdString());
    Store(stored);
    auto d = Open();
    EXPECT_EQ(CheckedOption(*d), "optInstalledVisa");
    const QString note = Text(*d, "lblIdentify");
    // Only the beginning and the end of the note are compared, because the reason between them
    // differs from string to string.
    EXPECT_TRUE(note.startsWith("Interface \"" + stored + "\" cannot be used: "))
        << note.toStdString();
    EXPECT_TRUE(note.endsWith("Installed VISA is selected until another choice is saved."))
        << note.toStdString();
    // Cancel leaves the stored text alone, so it can still be fixed by hand.
    Click(*d, "cmdCancel");
    EXPECT_EQ(Stored(), stored);
  }
}

TEST_F(InterfaceDialogTest, TheVariableThatOverridesTheSettingIsNoted) {
  // Has to be set before Open(), since the note is there as soon as the dialog exists and no
  // button is pressed.
  qputenv(kVisaLibraryVariable, "@sim");
  auto d = Open();
  EXPECT_EQ(Text(*d, "lblIdentify"),
            "CORVLOAD_VISA_LIBRARY is set to \"@sim\": it is used in place of the choice saved "
            "here.");
}

TEST_F(InterfaceDialogTest, AnEntryThatCannotBeUsedIsRefusedAndNotSaved) {
  const struct {
    const char* option;
    Fields fields;
    QString message;  // the whole box text, or its start when it ends in "..."
  } cases[] = {
      {"optGateway", {}, "Enter the host name or IP address of the LAN/GPIB gateway."},
      {"optGateway",
       {{"txtGatewayHost", "   "}},
       "Enter the host name or IP address of the LAN/GPIB gateway."},
      {"optGateway",
       {{"txtGatewayHost", "gw"}, {"txtGatewayName", ""}},
       "Enter the gateway's interface name (usually gpib0)."},
      {"optGateway",
       {{"txtGatewayHost", "bad host"}},
       "Interface \"vxi11://bad host/gpib0\" cannot be used: \"bad host\" is not HOST or "
       "HOST:PORT."},
      {"optGateway",
       {{"txtGatewayHost", "gw"}, {"txtGatewayPort", "0"}},
       "Port \"0\" is not a whole number from 1 to 65535."},
      {"optGateway",
       {{"txtGatewayHost", "gw"}, {"txtGatewayPort", "70000"}},
       "Port \"70000\" is not a whole number from 1 to 65535."},
      {"optGateway",
       {{"txtGatewayHost", "gw"}, {"txtGatewayPort", "12a"}},
       "Port \"12a\" is not a whole number from 1 to 65535."},
      {"optGateway",
       {{"txtGatewayHost", "gw"}, {"txtGatewayName", "inst0"}},
       "\"inst0\" names an LXI instrument's own device, ..."},
      {"optLxi", {}, "Enter the host name or IP address of the LXI instrument."},
      {"optLxi",
       {{"txtLxiHost", "lxi"}, {"txtLxiName", "gpib0"}},
       "\"gpib0\" names a gateway's interface, ..."},
      {"optPrologixUsb", {}, "Choose or enter the serial port of the Prologix GPIB-USB adapter."},
      {"optPrologixUsb",
       {{"cboSerialPort", "//adapter"}},
       "\"prologix://adapter\" does not describe the choice \"Prologix GPIB-USB\"."},
      {"optPrologixLan",
       {},
       "Enter the host name or IP address of the Prologix GPIB-ETHERNET adapter."},
      {"optInstalledVisa",
       {{"txtVisaLibrary", "@nonsense"}},
       "Interface \"@nonsense\" cannot be used: unknown keyword; use @ivi or @sim."},
      {"optInstalledVisa",
       {{"txtVisaLibrary", "bus.json@sim"}},
       "\"bus.json@sim\" does not describe the choice \"Installed VISA\"."},
      {"optSimulated",
       {{"txtBusFile", dir.filePath("missing.json")}},
       "The bus description cannot be used: ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    // A usable string that has to survive the refusal.
    Store("@sim");
    journal.entries.clear();
    auto d = Open();
    // Shown without exec(), so that Save can be pressed directly and isVisible() tells whether the
    // dialog stayed.
    d->show();
    Choose(*d, c.option);
    Fill(*d, c.fields);
    Click(*d, "cmdSave");
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->SavedInterface(), "");
    EXPECT_EQ(Stored(), "@sim");
    // An ASSERT, because first() below must not be called on an empty list.
    ASSERT_EQ(journal.entries.size(), 1);
    const QString entry = journal.entries.first();
    if (c.message.endsWith("...")) {
      // The box text stands at the end of a journal entry, so an entry built from the message
      // without its three dots is a prefix of the recorded one.
      EXPECT_TRUE(
          entry.startsWith(BoxEntry("Interface", c.message.chopped(3), BoxIcon::Exclamation)))
          << entry.toStdString();
    } else {
      EXPECT_EQ(entry, BoxEntry("Interface", c.message, BoxIcon::Exclamation));
    }
    d->hide();
  }
}

TEST_F(InterfaceDialogTest, SaveClosesWithTheStringAndCancelOrTheCloseBoxStoreNothing) {
  Store("@sim");
  auto saved = Open();
  // exec() blocks until the dialog closes, so the actions have to be handed over before it is
  // called.
  WhenModal([&](QWidget* modal) {
    ASSERT_EQ(modal, saved.get());
    Choose(*saved, "optGateway");
    Fill(*saved, {{"txtGatewayHost", "10.1.2.3"}});
    Click(*saved, "cmdSave");
  });
  EXPECT_EQ(saved->exec(), QDialog::Accepted);
  EXPECT_EQ(saved->SavedInterface(), "vxi11://10.1.2.3/gpib0");
  EXPECT_EQ(Stored(), "vxi11://10.1.2.3/gpib0");

  // Cancel, the close box and Esc pressed inside a text box, which must all end alike.
  const std::function<void(frmInterface&)> leave[] = {
      [](frmInterface& d) { Click(d, "cmdCancel"); },
      [](frmInterface& d) { d.close(); },
      [](frmInterface& d) { QTest::keyClick(Find<QLineEdit>(d, "txtLxiHost"), Qt::Key_Escape); },
  };
  // The gateway string saved above is still in the file and has to outlast these rounds, although
  // each of them selects and fills in another choice.
  for (const auto& action : leave) {
    auto d = Open();
    WhenModal([&](QWidget*) {
      Choose(*d, "optLxi");
      Fill(*d, {{"txtLxiHost", "10.9.9.9"}});
      // Enter in a text box presses no button: nothing is saved by it.
      QTest::keyClick(Find<QLineEdit>(*d, "txtLxiHost"), Qt::Key_Return);
      EXPECT_TRUE(d->isVisible());
      action(*d);
    });
    EXPECT_EQ(d->exec(), QDialog::Rejected);
    EXPECT_EQ(d->SavedInterface(), "");
    EXPECT_EQ(Stored(), "vxi11://10.1.2.3/gpib0");
  }
  EXPECT_EQ(journal.Only("box"), QStringList());
}

// The pause before each line is shown as stored (50 ms when none or no pause is stored) and
// saved with the interface; Cancel keeps the stored one.
TEST_F(InterfaceDialogTest, ThePauseBeforeEachLineIsShownAndSavedWithTheInterface) {
  // Opens the file anew at each call and so sees what the dialog has just written.
  const auto storedPause = [this] {
    return QSettings(dir.filePath("Corvload.ini"), QSettings::IniFormat)
        .value("Startup_Config/Pause", "<absent>")
        .toString();
  };
  auto fresh = Open();
  auto* pause = Find<QSpinBox>(*fresh, "spnPause");
  EXPECT_EQ(pause->value(), 50);
  EXPECT_EQ(pause->minimum(), 0);
  EXPECT_EQ(pause->maximum(), 10000);
  EXPECT_EQ(pause->accessibleName(), "Pause before each line");
  // 0 is a real setting and not a missing one: the next dialog has to show 0 and not fall back to
  // 50.
  pause->setValue(0);
  Choose(*fresh, "optSimulated");
  Click(*fresh, "cmdSave");
  EXPECT_EQ(storedPause(), "0");
  EXPECT_EQ(Stored(), "@sim");

  auto again = Open();
  EXPECT_EQ(Find<QSpinBox>(*again, "spnPause")->value(), 0);
  Find<QSpinBox>(*again, "spnPause")->setValue(300);
  Click(*again, "cmdCancel");
  EXPECT_EQ(storedPause(), "0");

  // The temporary object is destroyed at the end of the statement, which writes the text to the
  // file before the next dialog is opened.
  QSettings(dir.filePath("Corvload.ini"), QSettings::IniFormat)
      .setValue("Startup_Config/Pause", "slow");
  // The dialog made here lives until the end of the full expression, long enough for value() to be
  // read.
  EXPECT_EQ(Find<QSpinBox>(*Open(), "spnPause")->value(), 50);
}

TEST_F(InterfaceDialogTest, AStoreThatCannotBeWrittenIsReportedAndTheDialogStays) {
  // A folder with the name of the ini file makes the write fail whatever rights the test runs
  // with.
  ASSERT_TRUE(QDir(dir.path()).mkdir("Corvload.ini"));
  auto d = Open();
  d->show();
  Choose(*d, "optSimulated");
  Click(*d, "cmdSave");
  EXPECT_TRUE(d->isVisible());
  // The string stays empty until a save has succeeded, so a choice that was not stored cannot be
  // taken for one that was.
  EXPECT_EQ(d->SavedInterface(), "");
  ASSERT_EQ(journal.entries.size(), 1);
  EXPECT_TRUE(journal.entries.first().startsWith(
      BoxEntry("Error", "The settings could not be saved.\r\n", BoxIcon::Critical)))
      << journal.entries.first().toStdString();
}

TEST_F(InterfaceDialogTest, IdentifyAsksTheConfiguredAddressThroughTheChoiceAsShown) {
  auto d = Open();  // nothing stored: the installed VISA
  Choose(*d, "optSimulated");
  texts.address = "9";  // nobody there
  Click(*d, "cmdIdentify");
  const QString failure = Text(*d, "lblIdentify");
  // Opening succeeds even with no instrument at the address; the failure comes with the first
  // write.
  EXPECT_TRUE(failure.startsWith("*IDN? could not be sent to GPIB0::9::INSTR: "))
      << failure.toStdString();
  EXPECT_TRUE(failure.endsWith("(BFFF005F)")) << failure.toStdString();

  // Tried again after the address changed in the configuration.
  texts.address = "7";
  Click(*d, "cmdIdentify");
  EXPECT_EQ(Text(*d, "lblIdentify"), "GPIB0::7::INSTR answers: Corvane,CRV-310,SIM0001,1.00");

  // The bus file typed in, not yet saved, is the one asked.
  Fill(*d, {{"txtBusFile", BusFile(12, "Acme,Model 5,SN42,2.1")}});
  // The address has to change along with the file, whose only instrument is at 12.
  texts.address = "12";
  Click(*d, "cmdIdentify");
  EXPECT_EQ(Text(*d, "lblIdentify"), "GPIB0::12::INSTR answers: Acme,Model 5,SN42,2.1");

  // An entry that cannot be used is explained in the label, without a box.
  Choose(*d, "optGateway");
  Click(*d, "cmdIdentify");
  EXPECT_EQ(Text(*d, "lblIdentify"), "Enter the host name or IP address of the LAN/GPIB gateway.");

  // Several choices and entries were tried above, one of them unusable, and still nothing was
  // stored and no box was shown.
  EXPECT_EQ(Stored(), "<absent>");
  EXPECT_EQ(journal.entries, QStringList());
}

TEST_F(InterfaceDialogTest, IdentifyWaitsAsLongAsTheConfiguredTimeout) {
  auto d = Open();
  Choose(*d, "optSimulated");
  // The instrument answers after 300 ms while the timeout below is 100 ms, so the first try gives
  // up too early.
  Fill(*d, {{"txtBusFile", BusFile(7, "Acme,Slow,1,1", 300)}});
  texts.timeout = "100";
  Click(*d, "cmdIdentify");
  const QString late = Text(*d, "lblIdentify");
  EXPECT_TRUE(late.startsWith("No answer from GPIB0::7::INSTR: ")) << late.toStdString();
  EXPECT_TRUE(late.endsWith("(BFFF0015)")) << late.toStdString();
  // A timeout text a run would refuse: Identify still asks, with its own timeout.
  texts.timeout = "-5";
  Click(*d, "cmdIdentify");
  // The same slow instrument now answers, so the dialog's own timeout must stay longer than the
  // 300 ms delay for this test to hold.
  EXPECT_EQ(Text(*d, "lblIdentify"), "GPIB0::7::INSTR answers: Acme,Slow,1,1");
}

TEST_F(InterfaceDialogTest, IdentifyThroughAGatewayThatIsNotThereShowsTheFailure) {
  // A port that was free a moment ago: nothing listens there.
  QTcpServer server;
  // Port 0 lets the system pick a free port, whose number has to be read before the server is
  // closed.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  const quint16 port = server.serverPort();
  server.close();

  texts.timeout = "500";
  auto d = Open();
  Choose(*d, "optGateway");
  Fill(*d, {{"txtGatewayHost", "127.0.0.1"}, {"txtGatewayPort", QString::number(port)}});
  Click(*d, "cmdIdentify");
  const QString failure = Text(*d, "lblIdentify");
  EXPECT_TRUE(failure.startsWith("GPIB0::7::INSTR could not be opened: ")) << failure.toStdString();
  // The status, then the cause in the words the failure boxes use.
  EXPECT_TRUE(failure.endsWith("(BFFF0011); cause: connection refused by 127.0.0.1:" +
                               QString::number(port)))
      << failure.toStdString();
  EXPECT_EQ(journal.entries, QStringList());
}

TEST_F(InterfaceDialogTest, TheInstalledVisaShowsWhatWasFound) {
  auto d = Open();
  // The expected text is asked from the backend itself, so the test does not depend on which VISA
  // library this machine has.
  EXPECT_EQ(Text(*d, "txtVisaFound"), MakeVisaBackend(QString("@ivi")).description);
  EXPECT_FALSE(Text(*d, "txtVisaFound").isEmpty());
  auto* library = Find<QLineEdit>(*d, "txtVisaLibrary");
  library->setText("/nonexistent/libvisa.so");
  // setText() does not emit editingFinished, which a user causes by leaving the field or pressing
  // Enter, so the test emits it.
  emit library->editingFinished();
  EXPECT_TRUE(Text(*d, "txtVisaFound").contains("/nonexistent/libvisa.so"))
      << Text(*d, "txtVisaFound").toStdString();
}

TEST_F(InterfaceDialogTest, BrowseFillsTheBusFile) {
  auto d = Open();
  Choose(*d, "optSimulated");
  toolkit.fileToChoose = "/data/lab/bus.json";
  Click(*d, "cmdBrowseBus");
  EXPECT_EQ(Text(*d, "txtBusFile"), QDir::toNativeSeparators("/data/lab/bus.json"));
  // From the folder of the file shown, the second time.
  toolkit.fileToChoose.clear();
  Click(*d, "cmdBrowseBus");
  EXPECT_EQ(Text(*d, "txtBusFile"), QDir::toNativeSeparators("/data/lab/bus.json"));
  toolkit.fileDialogFailure = "no dialog";
  Click(*d, "cmdBrowseBus");
  // Each file dialog entry names the folder it started in: /opt/corvload while no file is shown,
  // then /data/lab, taken from the bus file in the field. The third call fails but is recorded as
  // well, ahead of its box.
  EXPECT_EQ(journal.entries,
            (QStringList{"file dialog /opt/corvload Bus Descriptions (*.json)|*.json|All Files|*|",
                         "file dialog /data/lab Bus Descriptions (*.json)|*.json|All Files|*|",
                         "file dialog /data/lab Bus Descriptions (*.json)|*.json|All Files|*|",
                         BoxEntry("Interface", "The file dialog could not be opened: no dialog",
                                  BoxIcon::Critical)}));
}

TEST_F(InterfaceDialogTest, EveryControlCanBeFoundByNameAndNothingOverlapsOrIsCut) {
  auto d = Open();
  d->show();
  QStringList names;
  // findChildren() searches all levels, so controls inside group boxes are covered too.
  for (QWidget* w : d->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                         qobject_cast<QSpinBox*>(w) || qobject_cast<QAbstractButton*>(w) ||
                         qobject_cast<QPlainTextEdit*>(w);
    // The combo box's and spin box's own line edits belong to them.
    if (!control || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    // The accessible names must also differ from each other, or a screen reader would announce two
    // controls alike.
    EXPECT_FALSE(names.contains(w->accessibleName())) << w->accessibleName().toStdString();
    names << w->accessibleName();
  }
  // Guards against the filter above skipping so much that the loop proves nothing.
  EXPECT_GE(names.size(), 20);
  // Geometry is relative to the parent widget, so only children of the same parent can be
  // compared; the dialog and frmBoard are therefore taken one after the other.
  for (QWidget* parent : {static_cast<QWidget*>(d.get()), Find<QWidget>(*d, "frmBoard")}) {
    QList<QWidget*> children;
    for (QObject* o : parent->children()) {
      if (auto* w = qobject_cast<QWidget*>(o); w && !w->objectName().isEmpty()) children << w;
    }
    for (QWidget* w : children) {
      const std::string name = w->objectName().toStdString();
      EXPECT_TRUE(parent->rect().contains(w->geometry())) << name;
      for (QWidget* other : children) {
        if (other != w) {
          EXPECT_FALSE(w->geometry().intersects(other->geometry()))
              << name << " / " << other->objectName().toStdString();
        }
      }
      // Captions fit; the two message labels wrap.
      if (qobject_cast<QAbstractButton*>(w) ||
          (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->wordWrap())) {
        // A widget narrower than its size hint would cut its caption.
        EXPECT_LE(w->sizeHint().width(), w->width()) << name;
      }
    }
  }
}

// The calls Identify makes, and the sessions it closes whichever step fails.
TEST(AskIdentityTest, ClosesWhatItOpenedWhicheverCallFails) {
  // The calls of a complete exchange in order. The fake hands out 100 for the resource manager and
  // 200 for the instrument session, and the timeout given to AskIdentity shows up as the 2500 in
  // viSetAttribute.
  const QStringList opened = {"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR",
                              "viSetAttribute 200 3fff001a=2500", "viWrite 200 *IDN?\n",
                              "viRead 200"};
  // The session goes first, because closing a resource manager also closes the sessions opened
  // through it.
  const QStringList closed = {"viClose 200", "viClose 100"};
  // The status is described on the newest handle there is: 0 when not even the resource manager
  // opened, 100 when viOpen failed, 200 from then on. This comes before the closing calls, while
  // the handle is still valid.
  const struct {
    QString failing;
    int callsBefore;  // how many of `opened` ran, the failing one included
    QStringList after;
    QString text;
  } cases[] = {
      {"", 5, closed, "ACME,X-1,7,2.0"},
      {"viOpenDefaultRM",
       1,
       {"viStatusDesc 0 BFFF0000"},
       "The VISA resource manager could not be opened: description of BFFF0000 (BFFF0000)"},
      {"viOpen",
       2,
       {"viStatusDesc 100 BFFF0000", "viClose 100"},
       "GPIB0::7::INSTR could not be opened: description of BFFF0000 (BFFF0000)"},
      {"viSetAttribute", 3, QStringList{"viStatusDesc 200 BFFF0000"} + closed,
       "The timeout could not be set on GPIB0::7::INSTR: description of BFFF0000 (BFFF0000)"},
      {"viWrite", 4, QStringList{"viStatusDesc 200 BFFF0000"} + closed,
       "*IDN? could not be sent to GPIB0::7::INSTR: description of BFFF0000 (BFFF0000)"},
      {"viRead", 5, QStringList{"viStatusDesc 200 BFFF0000"} + closed,
       "No answer from GPIB0::7::INSTR: description of BFFF0000 (BFFF0000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing.toStdString());
    Journal journal;
    FakeVisa visa(journal);
    visa.answer = [](const QByteArray&) { return QByteArray("ACME,X-1,7,2.0\r\n"); };
    // Fails just the call named in the row; the row that names none lets them all succeed.
    visa.result = [&](const VisaCall& call) {
      return call.function == c.failing ? VI_ERROR_SYSTEM_ERROR : VI_SUCCESS;
    };
    const Identity identity = AskIdentity(visa, "GPIB0::7::INSTR", 2500);
    // For viWrite this takes the first 4 calls, and the line below marks the fourth with the
    // failing status. The description of the status and both closing calls must follow.
    QStringList expected = opened.mid(0, c.callsBefore);
    if (!c.failing.isEmpty()) expected.last() += " -> BFFF0000";
    EXPECT_EQ(journal.entries, expected + c.after);
    EXPECT_EQ(identity.ok, c.failing.isEmpty());
    EXPECT_EQ(identity.text, c.text);
  }
}

TEST(AskIdentityTest, ReadsALongAnswerWholeUpToALimit) {
  // An answer of 600 bytes comes back whole, one of 5000 is cut at 4096. The line end is removed,
  // and an answer with nothing else in it gets a text of its own. Control characters inside the
  // answer, here the byte 1 and a tab, are shown as question marks.
  const struct {
    QByteArray sent;
    QString shown;
  } cases[] = {
      {QByteArray(600, 'A') + "\n", QString(600, 'A')},
      {QByteArray(5000, 'B'), QString(4096, 'B')},
      {"\n", "(an empty answer)"},
      {"Odd\x01name\tend\n", "Odd?name?end"},
  };
  for (const auto& c : cases) {
    Journal journal;
    FakeVisa visa(journal);
    visa.answer = [&](const QByteArray&) { return c.sent; };
    const Identity identity = AskIdentity(visa, "GPIB0::7::INSTR", 1000);
    // A cut or an empty answer still counts as an answer.
    EXPECT_TRUE(identity.ok);
    EXPECT_EQ(identity.text, c.shown);
    // The handles are closed even when part of the answer was dropped.
    EXPECT_EQ(journal.entries.mid(journal.entries.size() - 2),
              (QStringList{"viClose 200", "viClose 100"}));
  }
}

TEST(AskIdentityTest, AStatusTheLibraryCannotDescribeShowsItsCode) {
  Journal journal;
  FakeVisa visa(journal);
  // The read fails, and so does the request to describe that failure. The text then ends with the
  // bare code, where a described status would have the code in brackets after its description.
  visa.result = [](const VisaCall& call) {
    return call.function == "viRead" || call.function == "viStatusDesc" ? VI_ERROR_TMO : VI_SUCCESS;
  };
  EXPECT_EQ(AskIdentity(visa, "GPIB0::7::INSTR", 1000).text,
            "No answer from GPIB0::7::INSTR: BFFF0015");
}

}  // namespace
}  // namespace corvload
