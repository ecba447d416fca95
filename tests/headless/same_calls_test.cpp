// The headless program and the window's automatic run make the same VISA calls, in the same
// order, for the same file and the same instrument.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "headless/headless_program.h"
#include "settings/settings_store.h"
#include "support/fake_visa.h"
#include "support/qt_printers.h"
#include "support/recording_toolkit.h"
#include "tests/headless/forwarding_visa.h"
#include "ui/frm_main.h"

namespace corvload {
namespace {

using testing::FakeVisa;
using testing::Journal;
using testing::RecordingToolkit;
using testing::VisaCall;

struct Case {
  const char* name;
  QByteArray script;
  // Sets up the instrument's answers and failures on a fresh fake.
  std::function<void(FakeVisa&)> instrument = [](FakeVisa&) {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Fails the n-th call of a function (counting from 1) with a timeout.
std::function<ViStatus(const VisaCall&)> FailNth(const QString& function, int n) {
  auto seen = std::make_shared<int>(0);
  return [=](const VisaCall& call) {
    return call.function == function && ++*seen == n ? VI_ERROR_TMO : VI_SUCCESS;
  };
}

const Case kCases[] = {
    {"clean", "*RST\r\nFREQ 5\r\nOUTP ON\r\n"},
    // A file without a line sends nothing in either; one empty line is still a line.
    {"one empty line", "\r\n"},
    {"blank line, lone LF and no final line end", "A\r\n\r\nB\nC\r\nD"},
    {"errors, drained", "*RST\r\nBAD\r\nOK\r\n",
     [](FakeVisa& visa) {
       visa.answers = [](const QByteArray& line) {
         return line == "BAD"
                    ? QList<QByteArray>{"-113,\"Undefined header\"\n", "-102,\"Syntax error\"\n"}
                    : QList<QByteArray>{"+0,\"No error\"\n"};
       };
     }},
    {"an empty reply", "L1\r\nL2\r\n",
     [](FakeVisa& visa) {
       visa.answers = [](const QByteArray& line) {
         return QList<QByteArray>{line == "L1" ? QByteArray() : QByteArray("+0,\"No error\"\n")};
       };
     }},
    {"no reply", "L1\r\nL2\r\nL3\r\n", [](FakeVisa& visa) { visa.result = FailNth("viRead", 2); }},
    {"a write fails", "L1\r\nL2\r\nL3\r\n",
     [](FakeVisa& visa) { visa.result = FailNth("viWrite", 3); }},
    {"the session cannot be opened", "L1\r\n",
     [](FakeVisa& visa) { visa.result = FailNth("viOpen", 1); }},
    {"the return to local fails", "L1\r\n",
     [](FakeVisa& visa) { visa.result = FailNth("viGpibControlREN", 1); }},
    {"a close fails", "L1\r\n", [](FakeVisa& visa) { visa.result = FailNth("viClose", 1); }},
};

class SameCallsTest : public ::testing::TestWithParam<Case> {
 protected:
  SameCallsTest() {
    // Both read the same stored settings.
    SettingsStore store = SettingsStore::InFolder(dir.path());
    store.WriteSetting("Corvload", "Startup_Config", "CorvAddr", "9");
    store.WriteSetting("Corvload", "Startup_Config", "Timeout", "3000");
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().script);
  }

  // As an operator does it: the file chosen, Send pressed, and Stop pressed when the run has
  // left it enabled (after a failed write, to close the session).
  QStringList WindowCalls() {
    Journal journal;
    FakeVisa visa{journal};
    GetParam().instrument(visa);
    RecordingToolkit toolkit{journal};
    SettingsStore store = SettingsStore::InFolder(dir.path());
    frmMain window(visa, toolkit, store);
    window.ChooseFile(script);
    window.findChild<QAbstractButton*>("cmdSend")->click();
    auto* stop = window.findChild<QAbstractButton*>("cmdStop");
    if (stop->isEnabled()) stop->click();
    return journal.Only("vi");
  }

  QStringList HeadlessCalls() {
    Journal journal;
    FakeVisa visa{journal};
    GetParam().instrument(visa);
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    ProgramEnvironment environment{
        out,
        err,
        false,
        [] { return 0; },
        SettingsStore::InFolder(dir.path()),
        QString(),
        [&visa](const InterfaceChoice&) {
          return VisaBackend{std::make_unique<ForwardingVisa>(visa), false, "fake", {}, {}};
        }};
    RunProgram({"corvload-run", script}, environment);
    return journal.Only("vi");
  }

  QTemporaryDir dir;
  QString script = dir.filePath("setup.txt");
};

TEST_P(SameCallsTest, WindowAndHeadlessLeaveTheSameJournal) {
  const QStringList window = WindowCalls();
  ASSERT_FALSE(window.isEmpty());
  EXPECT_EQ(HeadlessCalls(), window);
}

INSTANTIATE_TEST_SUITE_P(Runs, SameCallsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           QString name = QString::fromLatin1(param.param.name);
                           name.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
                           return name.toStdString();
                         });

}  // namespace
}  // namespace corvload
