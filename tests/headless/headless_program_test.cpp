/*
 * Drives RunProgram, the whole command-line run, inside the test process: arguments go in as a
 * list, the standard streams are usually memory buffers, settings live in a temporary folder, and
 * VISA calls end in a fake that notes them in a journal. A test stores settings, writes a command
 * file with Script, sets hooks on the fake and calls Run, then checks the exit status, the buffers
 * and the journal. The fixture's members are shared by the runs of one test, so a test that runs
 * the program again must first clear what it is going to look at.
 */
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

#include <unistd.h>

#include "support/fake_visa.h"
#include "support/qt_printers.h"
#include "tests/headless/forwarding_visa.h"

namespace corvload {
namespace {

using testing::FakeVisa;
using testing::Journal;
using testing::VisaCall;

// The journal and the program's messages show this status as BFFF0015.
constexpr ViStatus kTimeout = VI_ERROR_TMO;

class HeadlessProgramTest : public ::testing::Test {
 protected:
  // The output buffers are opened before a run can write to them. The input buffer stays closed
  // here; the test that feeds standard input fills and opens it itself.
  HeadlessProgramTest() {
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
  }

  // Puts the program's name first, as in argv, and builds a new environment from the fixture's
  // members at each call. Set the terminal flags and visaVariable before calling; the signal is
  // read through a lambda, so a hook on the fake can also raise it in the middle of a run.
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
          // Noted as text before the backend is made, so a test can check which interface was
          // picked while the fake takes the calls whatever the choice.
          chosen = InterfaceString(choice);
          // The run owns this wrapper and may destroy it; the fake behind it belongs to the
          // fixture and lives on, which is why its session numbers and hooks carry over to the
          // next run.
          return VisaBackend{
              std::make_unique<ForwardingVisa>(visa), false, "the test's VISA", {}, {}};
        },
        &in,
        outIsTerminal};
    return RunProgram(arguments, environment);
  }

  // Each call writes the same setup.txt, so a second call replaces the content of the first and
  // both returned paths name one file. The bytes are written as given, without line-end
  // translation. The file is closed when the function returns, so the content is in place before
  // the program reads it.
  QString Script(const QByteArray& content) {
    const QString path = dir.filePath("setup.txt");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    return path;
  }
  // Uses the same folder that Run gives to the program, so the next run finds the value as a
  // stored setting.
  void Store(const QString& key, const QString& value) {
    SettingsStore::InFolder(dir.path()).WriteSetting("Corvload", "Startup_Config", key, value);
  }
  // Parses all of standard output as one document. The output of two runs in a row would not parse
  // and would give an empty object, so clear the buffer between runs.
  QJsonObject JsonOut() const { return QJsonDocument::fromJson(out.data()).object(); }
  // One status per line of the file, in the report's order; without a JSON report the list is
  // empty.
  QStringList Statuses() const {
    QStringList statuses;
    for (const QJsonValue& line : JsonOut()["lines"].toArray()) {
      statuses << line["status"].toString();
    }
    return statuses;
  }
  QStringList VisaCalls() const { return journal.Only("vi"); }
  // The calls with every resource manager's number as RM and every instrument's as I: the
  // fake VISA counts sessions on from one run to the next.
  QStringList SessionCalls() const {
    QStringList calls = VisaCalls();
    // The blank before and the word boundary after keep the pattern to whole session numbers:
    // "viOpen 100 GPIB0::12::INSTR" becomes "viOpen RM GPIB0::12::INSTR", and the address stays.
    // Only the copy is changed, not the journal.
    calls.replaceInStrings(QRegularExpression(" 1\\d\\d\\b"), " RM");
    return calls.replaceInStrings(QRegularExpression(" 2\\d\\d\\b"), " I");
  }

  // The marker for a file that cannot be opened keeps a missing file from passing for an empty one
  // in a comparison.
  QByteArray Read(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  // Without the seek, the next write would start at the old position, beyond the end of the
  // emptied array. Stored settings, the fake's hooks, `signal` and `chosen` are left as they are.
  void Clear() {
    for (QBuffer* buffer : {&out, &err}) {
      buffer->buffer().clear();
      buffer->seek(0);
    }
    journal.entries.clear();
  }

  // Holds the settings, command files and reports of one test, and is removed with its content
  // when the fixture goes.
  QTemporaryDir dir;
  QBuffer in;
  QBuffer out;
  QBuffer err;
  bool errIsTerminal = false;
  bool outIsTerminal = false;
  // Zero stands for no signal. A test that sets it must put it back before its next run.
  int signal = 0;
  QString visaVariable;
  // Keeps the value of the last run that asked for a backend.
  QString chosen;
  Journal journal;
  // Declared after the journal because it is built from it: members are constructed in the order
  // of declaration.
  FakeVisa visa{journal};
};

// The first run names only the script and so takes both stored values; the second gives its own
// address and timeout. The first three calls are enough to tell, since they open the session and
// set the timeout.
TEST_F(HeadlessProgramTest, StoredSettingsApplyUnlessTheCommandLineGivesItsOwn) {
  Store("CorvAddr", "12");
  Store("Timeout", "2500");
  const QString script = Script("*RST\r\n");
  ASSERT_EQ(Run({script}), 0) << err.data().constData();
  EXPECT_EQ(VisaCalls().mid(0, 3), (QStringList{"viOpenDefaultRM", "viOpen 100 GPIB0::12::INSTR",
                                                "viSetAttribute 200 3fff001a=2500"}));

  // The fake goes on counting although the journal is emptied, so the second run has sessions 101
  // and 201 where the first had 100 and 200.
  journal.entries.clear();
  ASSERT_EQ(Run({"--address", "3", "--timeout", "900", script}), 0);
  EXPECT_EQ(VisaCalls().mid(0, 3), (QStringList{"viOpenDefaultRM", "viOpen 101 GPIB0::3::INSTR",
                                                "viSetAttribute 201 3fff001a=900"}));
}

TEST_F(HeadlessProgramTest, TheInterfaceComesFromTheFirstPlaceThatNamesOne) {
  const QString script = Script("*RST\r\n");
  // Each row takes away the strongest source of the row before: first the option, then the
  // variable, then the stored setting, until the built-in @ivi is left.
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
    // A run that never asked for a backend would otherwise pass with the choice of the case
    // before.
    chosen.clear();
    EXPECT_EQ(Run(arguments), 0);
    EXPECT_EQ(chosen, c.chosen);
  }
}

// Nothing reaches the instrument when the run cannot start as asked.
TEST_F(HeadlessProgramTest, UsageErrorsAndUnreadableFilesSendNothing) {
  // The backend lambda in Run accepts whatever it is given, so "@nope" has to be refused by the
  // program itself. Address 31 is the first value above the range, and 12.6 shows that a fraction
  // is refused and not rounded. The rows that call Script all write the same content, so building
  // them in turn does no harm.
  const struct {
    QStringList arguments;
    QByteArray says;
  } cases[] = {
      {{"--report", "yaml", Script("*RST\r\n")}, "unknown report format"},
      {{"--interface", "@nope", Script("*RST\r\n")}, "Interface \"@nope\" cannot be used"},
      {{"--output", dir.filePath("no/such/folder/report.json"), Script("*RST\r\n")},
       "cannot write the report"},
      {{dir.filePath("missing.txt")},
       "Corvload: Error: An error ocurred while opening text file!\n  cause: " +
           dir.filePath("missing.txt").toUtf8() + ": not found\n"},
      {{dir.path()}, "  cause: " + dir.path().toUtf8() + ": a directory, not a file\n"},
      {{"--address", "31", Script("*RST\r\n")},
       "--address must be a whole number from 0 to 30, not '31'."},
      {{"--timeout", "12.6", Script("*RST\r\n")},
       "--timeout must be a whole number of milliseconds from 1 to 2147483647, not '12.6'."},
  };
  for (const auto& c : cases) {
    // Only standard error is reset. The journal is kept, so a call made in one case would also
    // show in those after it.
    err.buffer().clear();
    err.seek(0);
    EXPECT_EQ(Run(c.arguments), 2) << c.says.constData();
    EXPECT_TRUE(err.data().contains(c.says)) << err.data().constData();
    EXPECT_EQ(VisaCalls(), QStringList{}) << c.says.constData();
  }
}

// The box's words, then its cause once, on standard error and in the report's messages.
TEST_F(HeadlessProgramTest, ACommunicationFailureIsFollowedByItsCauseOnce) {
  // The resource manager still opens; the failure comes when the program opens the instrument
  // itself.
  visa.result = [](const VisaCall& call) {
    return call.function == "viOpen" ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS;
  };
  EXPECT_EQ(Run({"--report", "json", Script("*RST\r\n")}), 3);
  const QString message =
      "Corvload: Error: An error ocurred during communication!\n"
      "  Go to Communication menu, and check the settings.\n"
      "  cause: BFFF0011 VI_ERROR_RSRC_NFOUND: Insufficient location information or the device or "
      "resource is not present in the system.";
  // Comparing the whole of standard error, and not just searching it, is what proves that the
  // cause is there only once.
  EXPECT_EQ(QString::fromUtf8(err.data()), message + '\n');
  EXPECT_EQ(JsonOut()["messages"].toArray(), QJsonArray{message});
}

TEST_F(HeadlessProgramTest, AFailedWriteEndsTheRunAndClosesTheSessionAsStopWould) {
  // The first eight calls are left out of the comparison below: three for the opening, two for the
  // first error query, and three for L1, which are its own write and the two calls of its query.
  // The ninth is the write of L2 that fails here.
  visa.result = [](const VisaCall& call) {
    return call.function == "viWrite" && call.bytes == "L2" ? kTimeout : VI_SUCCESS;
  };
  EXPECT_EQ(Run({"--report", "json", Script("L1\r\nL2\r\nL3\r\n")}), 3);
  // After the opening (three calls and the first error query) and line 1.
  EXPECT_EQ(VisaCalls().mid(8),
            (QStringList{"viWrite 200 L2 -> BFFF0015", "viStatusDesc 200 BFFF0015", "viClose 200",
                         "viClose 100"}));
  // A line that was never sent still has its entry, so the report shows where the run ended.
  EXPECT_EQ(Statuses(), (QStringList{"ok", "write-failed", "not-sent"}));
  EXPECT_EQ(JsonOut()["verdict"].toString(), "failed");
  EXPECT_TRUE(err.data().contains("Corvload: Error during Sending: Error: ")) << err.data().data();
}

TEST_F(HeadlessProgramTest, ASignalStopsTheRunAfterTheNextLineAndClosesTheSession) {
  // The two signals differ only in the exit status: 128 + 2 = 130 for SIGINT and 128 + 15 = 143
  // for SIGTERM.
  for (const int received : {SIGINT, SIGTERM}) {
    // The first pass leaves the signal set, which would stop the second run too early.
    signal = 0;
    journal.entries.clear();
    out.buffer().clear();
    out.seek(0);
    // The signal arrives while L2 is being written, so the program can act on it only at a later
    // look: L3 still goes out, L4 does not.
    visa.during = [this, received](const VisaCall& call) {
      if (call.bytes == "L2") signal = received;
    };
    EXPECT_EQ(Run({"--report", "json", Script("L1\r\nL2\r\nL3\r\nL4\r\n")}), 128 + received);
    // As with Stop in the window: the line whose event pass saw it is still sent and queried,
    // then the session is closed without a return to local control.
    const QStringList calls = VisaCalls();
    // The first filter keeps the writes to an instrument session, the second those that end in an
    // L and one digit. The error queries drop out and L1, L2 and L3 remain.
    EXPECT_EQ(calls.filter("viWrite 20").filter(QRegularExpression(" L\\d$")).size(), 3);
    // The index two from the end, used next, needs at least two entries.
    ASSERT_GE(calls.size(), 2);
    // The last digit is left out because the fake counts on: sessions 200 and 100 in the first
    // pass, 201 and 101 in the second. The instrument is closed before its resource manager.
    EXPECT_TRUE(calls[calls.size() - 2].startsWith("viClose 20")) << calls.join('\n').toStdString();
    EXPECT_TRUE(calls.constLast().startsWith("viClose 10"));
    EXPECT_TRUE(calls.filter("viGpibControlREN").isEmpty());
    EXPECT_EQ(Statuses(), (QStringList{"ok", "ok", "ok", "not-sent"}));
    EXPECT_EQ(JsonOut()["verdict"].toString(), "interrupted");
    EXPECT_EQ(JsonOut()["exit_code"].toInt(), 128 + received);
  }
}

TEST_F(HeadlessProgramTest, TheReportGoesToTheOutputFileInsteadOfStandardOutput) {
  // Only BAD gives an error; the other lines get the +0 reply, which counts as none. So one of two
  // lines fails and the status is 1.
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
    // Stricter than the check before it: when no progress is wanted, not even a lone carriage
    // return may reach standard error.
    EXPECT_EQ(shown.contains('\r'), c.shown) << shown.constData();
    // The expected 0:00 relies on two lines against the fake taking less than a second.
    if (c.shown) {
      // Redrawn in place, and left with a new line once the run is over.
      EXPECT_TRUE(shown.startsWith("\rline 1 of 2, 0:00 elapsed, estimating\x1b[K"));
      // The carriage return and the escape sequence that clears to the end of the line must come
      // before the message, or the rest of a longer progress line would stay behind it.
      EXPECT_TRUE(shown.contains("\r\x1b[KCorvload: Corvane: Configuration Complete!\n"))
          << shown.constData();
      EXPECT_TRUE(shown.endsWith("\r2 of 2 lines done, 0:00 elapsed\x1b[K\n")) << shown.constData();
    }
  }
}

// A report that names the file to send would destroy the commands before they are read: refused
// before anything is touched, however the name reaches the same file.
TEST_F(HeadlessProgramTest, AReportOverTheFileToSendIsRefusedBeforeAnythingIsTouched) {
  const QString script = Script("*RST\r\n");
  const QString symlink = dir.filePath("link.txt");
  const QString hardLink = dir.filePath("hard.txt");
  ASSERT_TRUE(QFile::link(script, symlink));
  // QFile::link makes a symbolic link on Unix, so the hard link needs the system call. A hard link
  // has a path of its own that resolves to nothing else, so comparing resolved paths would not
  // find it.
  ASSERT_EQ(::link(QFile::encodeName(script).constData(), QFile::encodeName(hardLink).constData()),
            0);
  const struct {
    QString input;
    QString output;
  } cases[] = {{script, script},
               {script, dir.filePath("./setup.txt")},
               {script, symlink},
               {symlink, script},
               {script, hardLink}};
  for (const auto& c : cases) {
    Clear();
    EXPECT_EQ(Run({"-o", c.output, c.input}), 2) << c.output.toStdString();
    EXPECT_TRUE(err.data().contains("would overwrite the file to send")) << err.data().constData();
    // The status alone would not show the damage: opening the report for plain writing would
    // already have emptied the script.
    EXPECT_EQ(Read(script), "*RST\r\n");
    EXPECT_EQ(VisaCalls(), QStringList{});
  }
  // The three are setup.txt, link.txt and hard.txt; the filter counts a symbolic link to a file as
  // well.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";
}

// Until the whole report is written the previous one stays in place, and nothing else is left
// beside it.
TEST_F(HeadlessProgramTest, TheReportFileIsReplacedOnlyOnceItIsComplete) {
  const QString report = dir.filePath("report.json");
  {
    // The inner block closes the file, so the old report is on disk before the run starts.
    QFile previous(report);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("the previous report\n");
  }
  QList<QByteArray> seenDuringTheRun;
  visa.during = [&](const VisaCall& call) {
    // Looks at the report from inside the run, at each write to the instrument. The state after
    // the run could not show that the old report had been there all along.
    if (call.function == "viWrite") seenDuringTheRun << Read(report);
  };
  EXPECT_EQ(Run({"--report", "json", "--output", report, Script("L1\r\nL2\r\n")}), 0);
  // With an empty list the loop below would check nothing and pass.
  ASSERT_FALSE(seenDuringTheRun.isEmpty());
  for (const QByteArray& seen : seenDuringTheRun) EXPECT_EQ(seen, "the previous report\n");
  EXPECT_EQ(QJsonDocument::fromJson(Read(report))["verdict"].toString(), "complete");
  // entryList sorts by name, so the order is fixed, and a leftover temporary file would show as a
  // third entry.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"report.json", "setup.txt"}));
}

// The run happened: its status gives way to 4, and the reason is told.
TEST_F(HeadlessProgramTest, AReportThatCannotBeWrittenAfterTheRunIsStatus4) {
  const QString script = Script("*RST\r\n");
  // On Linux, /dev/full can be opened but refuses each write as if the disk were full. The failure
  // therefore comes when the report is written, and not with status 2 before the run.
  EXPECT_EQ(Run({"-o", "/dev/full", script}), 4);
  EXPECT_TRUE(err.data().contains(
      "corvload-run: the run finished but its report could not be written to /dev/full: "))
      << err.data().constData();
  // The command did reach the instrument, which is what sets status 4 apart from a report path
  // refused at the start.
  EXPECT_TRUE(VisaCalls().contains("viWrite 200 *RST")) << VisaCalls().join('\n').toStdString();

  // Standard output that refuses the report: a full device, and one that is not open at all.
  for (const bool opened : {true, false}) {
    Clear();
    QFile full("/dev/full");
    if (opened) {
      ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    }
    // Built here and not by Run, which always hands over the fixture's own output buffer. The
    // members after the backend lambda are left to their defaults.
    ProgramEnvironment environment{
        full,
        err,
        false,
        [] { return 0; },
        SettingsStore::InFolder(dir.path()),
        {},
        [this](const InterfaceChoice&) {
          return VisaBackend{std::make_unique<ForwardingVisa>(visa), false, "test", {}, {}};
        }};
    EXPECT_EQ(RunProgram({"corvload-run", "--report", "junit", script}, environment), 4);
    EXPECT_TRUE(err.data().contains("its report could not be written to standard output"))
        << err.data().constData();
  }
}

TEST_F(HeadlessProgramTest, AFileWithoutLinesIsUnreadableAndSendsNothing) {
  // The second content is a UTF-8 byte order mark alone: three bytes on disk, but no line. Both
  // files end with status 2, and the JSON report is written all the same.
  for (const QByteArray& content : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
    Clear();
    EXPECT_EQ(Run({"--report", "json", Script(content)}), 2);
    EXPECT_EQ(JsonOut()["verdict"].toString(), "failed");
    EXPECT_TRUE(err.data().contains("An error ocurred while opening text file!"));
    EXPECT_EQ(VisaCalls(), QStringList{});
  }
}

// What people expect of a command-line program, each against what the instrument saw and
// what came out.
TEST_F(HeadlessProgramTest, CommandLineConventions) {
  visa.answers = [](const QByteArray& line) {
    // Matched by its start because the program sends the query with a line end, as the journal in
    // the --identify case shows.
    if (line.startsWith("*IDN?")) return QList<QByteArray>{"CORV,SIM-1,0001,1.0\n"};
    return line == "BAD" ? QList<QByteArray>{"-113,\"Undefined header\"\n"}
                         : QList<QByteArray>{"+0,\"No error\"\n"};
  };
  Store("CorvAddr", "12");
  Store("Timeout", "2500");
  Store("Pause", "0");
  Store("Interface", "vxi11://gw/gpib0");
  const QString bad = dir.filePath("bad.txt");
  // Script always writes setup.txt, so the failing file is moved away before the good one is
  // written. Without this both names would mean the same file.
  ASSERT_TRUE(QFile::rename(Script("*RST\r\nBAD\r\n"), bad));
  const QString good = Script("*RST\r\n");

  const struct {
    const char* name;
    QStringList arguments;
    bool terminal = false;  // standard output and standard error are one terminal
    QByteArray input;       // standard input
    int status;
    std::function<void()> check;
  } cases[] = {
      {"- reads standard input with the file's reader",
       {"-r", "json", "-"},
       false,
       "A\nB\r\n",
       0,
       [&] {
         EXPECT_EQ(Statuses(), (QStringList{"ok", "ok"}));
         EXPECT_EQ(JsonOut()["file"].toString(), "-");
         // This row must stay first: the fake gives session 200 only to the first run that opens
         // an instrument. Later rows compare through SessionCalls.
         EXPECT_TRUE(VisaCalls().contains("viWrite 200 B"));
       }},
      {"- with nothing on standard input is unreadable",
       {"-"},
       false,
       "",
       2,
       [&] { EXPECT_EQ(VisaCalls(), QStringList{}); }},
      {"short options",
       {"-a", "3", "-t", "900", "-i", "@sim", "-p", "0", "-q", "-o", dir.filePath("short.txt"),
        good},
       false,
       "",
       0,
       [&] {
         EXPECT_EQ(SessionCalls().mid(1, 2),
                   (QStringList{"viOpen RM GPIB0::3::INSTR", "viSetAttribute I 3fff001a=900"}));
         EXPECT_EQ(chosen, "@sim");
         // Quiet or not, a report file asked for with -o gets its text, even for a run that
         // succeeded.
         EXPECT_EQ(Read(dir.filePath("short.txt")), "Complete: 1 of 1 lines sent, 0 failed.\n");
       }},
      {"--quiet prints nothing for a text report of a run that succeeded",
       {"--quiet", good},
       false,
       "",
       0,
       [&] {
         EXPECT_EQ(out.data(), "");
         EXPECT_EQ(err.data(), "");
       }},
      {"--quiet prints only the report when lines fail",
       {"--quiet", bad},
       false,
       "",
       1,
       [&] {
         EXPECT_EQ(out.data(),
                   "Line #: 2 Error: -113,\"Undefined header\"\n"
                   "Errors: 2 of 2 lines sent, 1 failed.\n");
         EXPECT_EQ(err.data(), "");
       }},
      {"on one terminal each failure is printed once",
       {bad},
       true,
       "",
       1,
       [&] {
         // Counted over both streams together, since here they share one screen. The message on
         // standard error then points to the report and does not list the failure again.
         EXPECT_EQ((out.data() + err.data()).count("Undefined header"), 1)
             << err.data().constData();
         EXPECT_TRUE(
             err.data().contains("Corvload: Error during Reading: Check configuration file "
                                 "(the failing lines are listed in the report)"));
       }},
      {"with the report elsewhere the box lists them",
       {bad},
       false,
       "",
       1,
       [&] { EXPECT_EQ(err.data().count("Undefined header"), 1) << err.data().constData(); }},
      {"stored settings, the stored pause among them",
       {"-r", "json", good},
       false,
       "",
       0,
       [&] {
         EXPECT_EQ(JsonOut()["resource"].toString(), "GPIB0::12::INSTR");
         EXPECT_EQ(JsonOut()["timeout_ms"].toInt(), 2500);
         EXPECT_EQ(JsonOut()["pause_ms"].toInt(), 0);
         EXPECT_EQ(chosen, "vxi11://gw/gpib0");
         // The key must be absent, not just empty, when the instrument was not asked.
         EXPECT_FALSE(JsonOut().contains("instrument"));
       }},
      {"--no-user-settings takes the built-in values",
       {"--no-user-settings", "-r", "json", good},
       false,
       "",
       0,
       [&] {
         // The settings stored above are still in the folder; the option makes the program pass
         // over them.
         EXPECT_EQ(JsonOut()["resource"].toString(), "GPIB0::7::INSTR");
         EXPECT_EQ(JsonOut()["timeout_ms"].toInt(), 10000);
         EXPECT_EQ(JsonOut()["pause_ms"].toInt(), 50);
         EXPECT_EQ(chosen, "@ivi");
       }},
      {"--no-user-settings with options",
       {"--no-user-settings", "-p", "7", "-r", "json", good},
       false,
       "",
       0,
       [&] { EXPECT_EQ(JsonOut()["pause_ms"].toInt(), 7); }},
      {"--identify asks before the run, in a session of its own",
       {"--identify", "-r", "json", good},
       false,
       "",
       0,
       [&] {
         EXPECT_EQ(JsonOut()["instrument"].toString(), "CORV,SIM-1,0001,1.0");
         // *IDN? in a session of its own, closed again; then the run's session, which first
         // asks the error queue, then sends line 1.
         const QStringList calls = SessionCalls();
         ASSERT_GE(calls.size(), 11);
         // Index 10 is the run's first error query, so the command must come later. indexOf gives
         // -1 for a line that was never sent, which fails here too.
         EXPECT_GT(calls.indexOf("viWrite I *RST"), 10) << calls.join('\n').toStdString();
         EXPECT_EQ(calls.mid(0, 11),
                   (QStringList{"viOpenDefaultRM", "viOpen RM GPIB0::12::INSTR",
                                "viSetAttribute I 3fff001a=2500", "viWrite I *IDN?\n", "viRead I",
                                "viClose I", "viClose RM", "viOpenDefaultRM",
                                "viOpen RM GPIB0::12::INSTR", "viSetAttribute I 3fff001a=2500",
                                "viWrite I :syst:err?"}))
             << calls.join('\n').toStdString();
       }},
      {"--identify in the text report",
       {"--identify", good},
       false,
       "",
       0,
       [&] { EXPECT_TRUE(out.data().startsWith("Instrument: CORV,SIM-1,0001,1.0\n")); }},
  };
  for (const auto& c : cases) {
    Clear();
    errIsTerminal = outIsTerminal = c.terminal;
    // QBuffer ignores setData while it is open, so it is closed first; opening it again also puts
    // the reading position at the start.
    in.close();
    in.setData(c.input);
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(Run(c.arguments), c.status) << c.name << "\n" << err.data().constData();
    // Names the case in the failures from check, whose own expectations do not print it.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

}  // namespace
}  // namespace corvload
