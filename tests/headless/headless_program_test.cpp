#include "headless/headless_program.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>

#include "support/fake_visa.h"
#include "support/qt_printers.h"
#include "tests/headless/forwarding_visa.h"

namespace corvload {
namespace {

using testing::FakeVisa;
using testing::Journal;
using testing::VisaCall;

constexpr ViStatus kTimeout = VI_ERROR_TMO;

class HeadlessProgramTest : public ::testing::Test {
 protected:
  HeadlessProgramTest() {
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
  }

  int Run(QStringList arguments) {
    arguments.prepend("corvload-run");
    ProgramEnvironment environment{
        out,
        err,
        errIsTerminal,
        [this] { return signal; },
        SettingsStore::InFolder(dir.path()),
        visaVariable,
        [this](const InterfaceChoice& choice) {
          chosen = InterfaceString(choice);
          return VisaBackend{
              std::make_unique<ForwardingVisa>(visa), false, "the test's VISA", {}, {}};
        }};
    return RunProgram(arguments, environment);
  }

  QString Script(const QByteArray& content) {
    const QString path = dir.filePath("setup.txt");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    return path;
  }
  void Store(const QString& key, const QString& value) {
    SettingsStore::InFolder(dir.path()).WriteSetting("Corvload", "Startup_Config", key, value);
  }
  QJsonObject JsonOut() const { return QJsonDocument::fromJson(out.data()).object(); }
  QStringList Statuses() const {
    QStringList statuses;
    for (const QJsonValue& line : JsonOut()["lines"].toArray()) {
      statuses << line["status"].toString();
    }
    return statuses;
  }
  QStringList VisaCalls() const { return journal.Only("vi"); }

  QTemporaryDir dir;
  QBuffer out;
  QBuffer err;
  bool errIsTerminal = false;
  int signal = 0;
  QString visaVariable;
  QString chosen;
  Journal journal;
  FakeVisa visa{journal};
};

TEST_F(HeadlessProgramTest, StoredSettingsApplyUnlessTheCommandLineGivesItsOwn) {
  Store("CorvAddr", "12");
  Store("Timeout", "2500");
  const QString script = Script("*RST\r\n");
  ASSERT_EQ(Run({script}), 0) << err.data().constData();
  EXPECT_EQ(VisaCalls().mid(0, 3), (QStringList{"viOpenDefaultRM", "viOpen 100 GPIB0::12::INSTR",
                                                "viSetAttribute 200 3fff001a=2500"}));

  journal.entries.clear();
  ASSERT_EQ(Run({"--address", "3", "--timeout", "900", script}), 0);
  EXPECT_EQ(VisaCalls().mid(0, 3), (QStringList{"viOpenDefaultRM", "viOpen 101 GPIB0::3::INSTR",
                                                "viSetAttribute 201 3fff001a=900"}));
}

TEST_F(HeadlessProgramTest, TheInterfaceComesFromTheFirstPlaceThatNamesOne) {
  const QString script = Script("*RST\r\n");
  const struct {
    QString option;
    QString variable;
    QString setting;
    QString chosen;
  } cases[] = {
      {"@sim", "/opt/a/libvisa.so", "vxi11://gw/gpib0", "@sim"},
      {"", "/opt/a/libvisa.so", "vxi11://gw/gpib0", "/opt/a/libvisa.so"},
      {"", "", "vxi11://gw/gpib0", "vxi11://gw/gpib0"},
      {"", "", "", "@ivi"},
  };
  for (const auto& c : cases) {
    visaVariable = c.variable;
    Store("Interface", c.setting);
    QStringList arguments{script};
    if (!c.option.isEmpty()) arguments = QStringList{"--interface", c.option, script};
    chosen.clear();
    EXPECT_EQ(Run(arguments), 0);
    EXPECT_EQ(chosen, c.chosen);
  }
}

// Nothing reaches the instrument when the run cannot start as asked.
TEST_F(HeadlessProgramTest, UsageErrorsAndUnreadableFilesSendNothing) {
  const struct {
    QStringList arguments;
    const char* says;
  } cases[] = {
      {{"--report", "yaml", Script("*RST\r\n")}, "unknown report format"},
      {{"--interface", "@nope", Script("*RST\r\n")}, "Interface \"@nope\" cannot be used"},
      {{"--output", dir.filePath("no/such/folder/report.json"), Script("*RST\r\n")},
       "cannot write the report"},
      {{dir.filePath("missing.txt")}, "Corvload: Error: An error ocurred while opening text file!"},
  };
  for (const auto& c : cases) {
    err.buffer().clear();
    err.seek(0);
    EXPECT_EQ(Run(c.arguments), 2) << c.says;
    EXPECT_TRUE(err.data().contains(c.says)) << err.data().constData();
    EXPECT_EQ(VisaCalls(), QStringList{}) << c.says;
  }
}

TEST_F(HeadlessProgramTest, AFailedWriteEndsTheRunAndClosesTheSessionAsStopWould) {
  visa.result = [](const VisaCall& call) {
    return call.function == "viWrite" && call.bytes == "L2" ? kTimeout : VI_SUCCESS;
  };
  EXPECT_EQ(Run({"--report", "json", Script("L1\r\nL2\r\nL3\r\n")}), 3);
  // After the opening (three calls and the first error query) and line 1.
  EXPECT_EQ(VisaCalls().mid(8),
            (QStringList{"viWrite 200 L2 -> BFFF0015", "viStatusDesc 200 BFFF0015", "viClose 200",
                         "viClose 100"}));
  EXPECT_EQ(Statuses(), (QStringList{"ok", "write-failed", "not-sent"}));
  EXPECT_EQ(JsonOut()["verdict"].toString(), "failed");
  EXPECT_TRUE(err.data().contains("Corvload: Error during Sending: Error: ")) << err.data().data();
}

TEST_F(HeadlessProgramTest, ASignalStopsTheRunAfterTheNextLineAndClosesTheSession) {
  for (const int received : {SIGINT, SIGTERM}) {
    signal = 0;
    journal.entries.clear();
    out.buffer().clear();
    out.seek(0);
    visa.during = [this, received](const VisaCall& call) {
      if (call.bytes == "L2") signal = received;
    };
    EXPECT_EQ(Run({"--report", "json", Script("L1\r\nL2\r\nL3\r\nL4\r\n")}), 128 + received);
    // As with Stop in the window: the line whose event pass saw it is still sent and queried,
    // then the session is closed without a return to local control.
    const QStringList calls = VisaCalls();
    EXPECT_EQ(calls.filter("viWrite 20").filter(QRegularExpression(" L\\d$")).size(), 3);
    ASSERT_GE(calls.size(), 2);
    EXPECT_TRUE(calls[calls.size() - 2].startsWith("viClose 20")) << calls.join('\n').toStdString();
    EXPECT_TRUE(calls.constLast().startsWith("viClose 10"));
    EXPECT_TRUE(calls.filter("viGpibControlREN").isEmpty());
    EXPECT_EQ(Statuses(), (QStringList{"ok", "ok", "ok", "not-sent"}));
    EXPECT_EQ(JsonOut()["verdict"].toString(), "interrupted");
    EXPECT_EQ(JsonOut()["exit_code"].toInt(), 128 + received);
  }
}

TEST_F(HeadlessProgramTest, TheReportGoesToTheOutputFileInsteadOfStandardOutput) {
  visa.answers = [](const QByteArray& line) {
    return line == "BAD" ? QList<QByteArray>{"-113,\"Undefined header\"\n"}
                         : QList<QByteArray>{"+0,\"No error\"\n"};
  };
  const QString report = dir.filePath("report.txt");
  EXPECT_EQ(Run({"--output", report, Script("*RST\r\nBAD\r\n")}), 1);
  QFile file(report);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(),
            "Line #: 2 Error: -113,\"Undefined header\"\n"
            "Errors: 2 of 2 lines sent, 1 failed.\n");
  EXPECT_EQ(out.data(), "");
}

TEST_F(HeadlessProgramTest, TheProgressLineShowsOnlyOnATerminalAndNotWhenQuiet) {
  const struct {
    bool terminal;
    bool quiet;
    bool shown;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  const QString script = Script("L1\r\nL2\r\n");
  for (const auto& c : cases) {
    errIsTerminal = c.terminal;
    err.buffer().clear();
    err.seek(0);
    EXPECT_EQ(Run(c.quiet ? QStringList{"--quiet", script} : QStringList{script}), 0);
    const QByteArray shown = err.data();
    EXPECT_EQ(shown.contains("\rline 2 of 2, "), c.shown) << shown.constData();
    EXPECT_EQ(shown.contains('\r'), c.shown) << shown.constData();
    if (c.shown) {
      // Redrawn in place, and left with a new line once the run is over.
      EXPECT_TRUE(shown.startsWith("\rline 1 of 2, 0:00 elapsed, estimating\x1b[K"));
      EXPECT_TRUE(shown.contains("\r\x1b[KCorvload: Corvane: Configuration Complete!\n"))
          << shown.constData();
      EXPECT_TRUE(shown.endsWith("\r2 of 2 lines done, 0:00 elapsed\x1b[K\n")) << shown.constData();
    }
  }
}

}  // namespace
}  // namespace corvload
