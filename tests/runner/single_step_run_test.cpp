/*
 * Presses Step on a scripted runner and checks, call by call, what reaches the instrument, the
 * window and the message boxes. A test chooses a script, switches to Single Step and clears the
 * journal; from there the first press opens the session, each press sends at most one command with
 * its error query, and the press that reaches the end closes the session. Expectations compare
 * ordered lists, so a call made too early, twice or after a stop fails the test. The last test
 * runs the same script in automatic mode too and requires both observers to hold the same record.
 */
#include "runner/single_step_run.h"

#include <gtest/gtest.h>

#include <QFile>

#include "reports/observed_run.h"
#include "support/run_fixture.h"

namespace corvload {
namespace {

using testing::BoxEntry;
using testing::RunFixture;
using testing::VisaCall;

// Expected at the end of a run without errors; tests that record an error check that it is absent.
const QString kComplete = testing::CompleteBox();
const QStringList kStepping = {"cmdStep", "cmdStop", "cmdExit", "optSingleStep"};
// What stays enabled once a run has ended or been stopped: a new run has to go through Reset
// first.
const QStringList kFinished = {"cmdReset", "cmdExit"};

class SingleStepRunTest : public RunFixture {
 protected:
  // Chooses a script and switches to Single Step, as the operator does.
  void ChooseStepping(const QByteArray& content) {
    Choose(content);
    window.Select(Control::optSingleStep);
    runner.SingleStepSelected();
    // Cleared last, so that the entries a test compares begin with its first press.
    journal.entries.clear();
  }
  // What follows the last line's own calls when no error was recorded. The box comes before the
  // closing calls, so the session is still open while it shows.
  static QStringList EndOfRun() {
    return QStringList{"beep", "viGpibControlREN 200 2", kComplete} + Closing();
  }
};

TEST_F(SingleStepRunTest, OneLineRunsFromStartToFinishInOnePress) {
  ChooseStepping("*RST\r\n");
  // Leftover text from before the run; the check below shows that the first press clears it.
  window.commands = "old\r\n";
  runner.Step();
  EXPECT_EQ(journal.entries, Opening() + LineCalls("*RST") + EndOfRun());
  EXPECT_EQ(window.commands, "*RST\r\n");
  // The index goes back to 0 when the run ends by itself, so the 1 reached here cannot be seen
  // after the press.
  EXPECT_EQ(state.StepIndex, 0);
  EXPECT_FALSE(runner.StepRunActive());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(window.EnabledNames(), kFinished);
  // The operator's presses set the pace, so stepping adds no pause of its own.
  EXPECT_EQ(toolkit.paused, std::chrono::nanoseconds(0));
}

// Each press sends one command: the comments before it show with it, and the comments after
// the last command end the run with that command's press.
TEST_F(SingleStepRunTest, CommentsShowWithTheNextCommandAndTakeNoPressOfTheirOwn) {
  ChooseStepping("# set-up\r\nL1\r\n  # then\r\nL2\r\n# done\r\n");
  runner.Step();
  EXPECT_EQ(journal.entries, Opening() + LineCalls("L1"));
  // Newest line first. The comment after L1 is already shown, although L2 waits for the next
  // press.
  EXPECT_EQ(window.commands, "  # then\r\nL1\r\n# set-up\r\n");
  // The index counts lines of the file, not commands: the first press takes "# set-up", L1 and "
  // # then", which makes 3 after one command.
  EXPECT_EQ(state.StepIndex, 3);
  journal.entries.clear();
  runner.Step();
  // No second opening: the session of the first press is still in use.
  EXPECT_EQ(journal.entries, LineCalls("L2") + EndOfRun());
  EXPECT_EQ(window.commands, "# done\r\nL2\r\n  # then\r\nL1\r\n# set-up\r\n");
  EXPECT_FALSE(runner.StepRunActive());
}

// With no command to wait for, a single press opens the session, shows both comments and ends the
// run as complete.
TEST_F(SingleStepRunTest, AFileOfCommentsOnlySendsNothing) {
  ChooseStepping("# one\r\n# two\r\n");
  runner.Step();
  EXPECT_EQ(journal.entries, Opening() + EndOfRun());
  EXPECT_EQ(window.commands, "# two\r\n# one\r\n");
}

// A query line's answer is read before the error query and shown beside the line.
TEST_F(SingleStepRunTest, AQueryLineShowsItsAnswerAndAMissingAnswerIsRecorded) {
  ChooseStepping("*IDN?\r\nFOO?\r\n");
  // *IDN? gets two replies, the first for the query itself and the second for the error query
  // after it; FOO? gets just the error.
  visa.answers = [](const QByteArray& line) {
    return line == "*IDN?" ? QList<QByteArray>{"ACME,1\n", "+0,\"No error\"\n"}
                           : QList<QByteArray>{"-113,\"Undefined header\"\n"};
  };
  runner.Step();
  EXPECT_EQ(journal.entries, Opening() + QStringList({"viWrite 200 *IDN?", "viRead 200",
                                                      "viWrite 200 :syst:err?", "viRead 200"}));
  EXPECT_EQ(window.commands, "*IDN?  \xE2\x86\x92  ACME,1\r\n");
  EXPECT_TRUE(state.ErrorReport.isEmpty());
  // The count tells the two reads apart: the one for a query's answer fails, while the one for the
  // error query still succeeds.
  visa.result = [](const VisaCall& c) {
    return c.function == "viRead" && c.count == 4096 ? VI_ERROR_TMO : VI_SUCCESS;
  };
  runner.Step();
  // One line can leave two records, in the order they arose: the missing answer, then the error
  // the instrument reports.
  EXPECT_EQ(state.ErrorReport, QList<QByteArray>({"Line #: 2 Error: no answer to the query",
                                                  "Line #: 2 Error: -113,\"Undefined header\"\n"}));
  EXPECT_EQ(window.commands, "FOO?\r\n*IDN?  \xE2\x86\x92  ACME,1\r\n");
}

TEST_F(SingleStepRunTest, ThreeLinesTakeThreePressesAndOnlyTheLastEndsTheRun) {
  ChooseStepping(Lines(3));
  runner.Step();
  EXPECT_EQ(state.StepIndex, 1);
  EXPECT_EQ(journal.entries, Opening() + LineCalls("L1"));
  EXPECT_EQ(window.EnabledNames(), kStepping);
  journal.entries.clear();
  runner.Step();
  EXPECT_EQ(state.StepIndex, 2);
  EXPECT_EQ(journal.entries, LineCalls("L2"));
  journal.entries.clear();
  runner.Step();
  EXPECT_EQ(state.StepIndex, 0);
  EXPECT_EQ(journal.entries, LineCalls("L3") + EndOfRun());
  EXPECT_EQ(window.commands, "L3\r\nL2\r\nL1\r\n");
  EXPECT_EQ(window.EnabledNames(), kFinished);
}

TEST_F(SingleStepRunTest, ErrorOnALineIsRecordedAndTheSummaryTellsTheTruth) {
  ChooseStepping(Lines(3));
  visa.answer = [](const QByteArray& line) {
    return QByteArray(line == "L2" ? "-113,\"Undefined header\"\n" : "+0,\"No error\"\n");
  };
  for (int press = 0; press < 3; ++press) runner.Step();
  const QByteArray record = "Line #: 2 Error: -113,\"Undefined header\"\n";
  EXPECT_EQ(state.ErrorReport, QList<QByteArray>{record});
  // The record keeps the line feed of the instrument's reply and the window adds CR LF after it;
  // the summary box below shows it without either.
  EXPECT_EQ(window.errors, record + "\r\n");
  EXPECT_EQ(journal.entries.last(), "viClose 100");
  EXPECT_TRUE(journal.entries.contains(
      BoxEntry("Error during Reading",
               "Check configuration file \r\n\r\nLine #: 2 Error: -113,\"Undefined header\"",
               BoxIcon::Exclamation)));
  EXPECT_FALSE(journal.entries.contains(kComplete));
}

TEST_F(SingleStepRunTest, FailedWriteShowsBothBoxesAndTheRunGoesOn) {
  ChooseStepping(Lines(2));
  // Fails the write of L1 alone, so the error query after it and the whole second press go
  // through.
  visa.result = [](const VisaCall& c) {
    return c.function == "viWrite" && c.bytes == "L1" ? VI_ERROR_TMO : VI_SUCCESS;
  };
  runner.Step();
  // The error query is still sent after the failed write and both boxes, and the session stays
  // open for the next press.
  const QStringList expected = {
      "viWrite 200 L1 -> BFFF0015",
      "beep",
      "viStatusDesc 200 BFFF0015",
      BoxEntry("Error during Sending", "Error: description of BFFF0015", BoxIcon::Exclamation),
      "beep",
      BoxEntry("Error Message Reference",
               "Error: #BFFF0015H  Timeout expired before operation completed.\r\n    1. Check "
               "if device is turned on.\r\n    2. Check if device is connected.\r\n    3. Check "
               "communication configuration settings.",
               BoxIcon::Critical),
      "viWrite 200 :syst:err?",
      "viRead 200"};
  EXPECT_EQ(journal.entries, Opening() + expected);
  EXPECT_EQ(state.StepIndex, 1);
  const QByteArray record = "Line #: 1 Error: write failed (BFFF0015)";
  EXPECT_EQ(window.errors, record + "\r\n");
  journal.entries.clear();
  runner.Step();
  EXPECT_EQ(journal.entries.mid(0, 3), LineCalls("L2"));
  EXPECT_EQ(journal.entries.last(), "viClose 100");
  EXPECT_TRUE(journal.entries.contains(BoxEntry(
      "Error during Reading", "Check configuration file \r\n\r\n" + record, BoxIcon::Exclamation)));
}

TEST_F(SingleStepRunTest, ErrorQueryWithoutAnswerRecordsTheLine) {
  ChooseStepping(Lines(1));
  visa.result = [](const VisaCall& c) {
    return c.function == "viRead" ? VI_ERROR_TMO : VI_SUCCESS;
  };
  runner.Step();
  EXPECT_EQ(state.ErrorReport,
            QList<QByteArray>{"Line #: 1 Error: no reply to :syst:err? (BFFF0015)"});
  EXPECT_FALSE(journal.entries.contains(kComplete));
}

// Too many lines, and no line at all.
class UnreadableStepTest : public SingleStepRunTest, public ::testing::WithParamInterface<bool> {};

// The session is opened before the file is read, so a refused file has to close it again. True
// gives 512 lines, one over the limit of 511; false gives an empty file. The controls end as they
// were before the press.
TEST_P(UnreadableStepTest, ClosesTheSessionItOpenedAndSendsNothing) {
  ChooseStepping(GetParam() ? Lines(512) : QByteArray());
  const QStringList before = window.EnabledNames();
  runner.Step();
  const QStringList unreadable = {
      "beep", BoxEntry("Error", "An error ocurred while opening text file!", BoxIcon::Critical)};
  EXPECT_EQ(journal.entries, OpenCalls() + unreadable + Closing());
  EXPECT_EQ(state.StepIndex, 0);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(window.EnabledNames(), before);
}

INSTANTIATE_TEST_SUITE_P(TooManyOrNoLines, UnreadableStepTest, ::testing::Bool());

TEST_F(SingleStepRunTest, StopBetweenPressesClosesTheSession) {
  ChooseStepping(Lines(3));
  runner.Step();
  journal.entries.clear();
  runner.Stop();
  EXPECT_EQ(journal.entries, Closing());
  // A stop keeps the index where it was, unlike a run that reaches its end.
  EXPECT_EQ(state.StepIndex, 1);
  EXPECT_EQ(window.EnabledNames(), QStringList({"cmdReset", "cmdExit"}));
}

TEST_F(SingleStepRunTest, StopDuringAPressLeavesTheInstrumentAlone) {
  ChooseStepping(Lines(3));
  runner.Step();
  // Stop arrives from inside the press, while it handles events. The journal then holds the
  // closing calls and no write of L2, so the press must notice the stop before it sends.
  toolkit.onEvents = [&](int) { runner.Stop(); };
  journal.entries.clear();
  runner.Step();
  EXPECT_EQ(journal.entries, Closing());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(window.EnabledNames(), QStringList({"cmdReset", "cmdExit"}));
}

TEST_F(SingleStepRunTest, SecondClickWhileAPressRunsIsIgnored) {
  ChooseStepping(Lines(3));
  runner.Step();
  // The nested press must return without doing anything: L2 is sent once and the index is 2, not
  // 3.
  toolkit.onEvents = [&](int) { runner.Step(); };
  journal.entries.clear();
  runner.Step();
  EXPECT_EQ(journal.entries, LineCalls("L2"));
  EXPECT_EQ(state.StepIndex, 2);
  EXPECT_EQ(window.commands, "L2\r\nL1\r\n");
}

TEST_F(SingleStepRunTest, ExitDuringAPressMakesNoInstrumentCall) {
  ChooseStepping(Lines(3));
  runner.Step();
  toolkit.onEvents = [&](int) { toolkit.EndProgram(); };
  journal.entries.clear();
  runner.Step();
  // Not even the closing calls are made once the program has ended.
  EXPECT_EQ(journal.entries, QStringList{"end program"});
}

TEST_F(SingleStepRunTest, ResetThenANewRunReadsTheFileAgain) {
  ChooseStepping(Lines(2));
  runner.Step();
  runner.Stop();
  runner.Reset();
  EXPECT_EQ(window.EnabledNames(),
            QStringList({"cmdBrowse", "cmdStep", "cmdExit", "optAutomatic", "optSingleStep"}));
  // Same path, new content: a script kept from the first run would send L1 here instead of NEW.
  QFile file(state.ScriptPath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("NEW\r\n");
  file.close();
  journal.entries.clear();
  // The first five entries belong to opening the session, so the line's own calls start at index
  // 5.
  runner.Step();
  // A second session pair, as Stop closed the first.
  EXPECT_EQ(journal.entries.mid(5, 3),
            QStringList({"viWrite 201 NEW", "viWrite 201 :syst:err?", "viRead 201"}));
  EXPECT_TRUE(journal.entries.contains(kComplete));
  EXPECT_EQ(window.commands, "NEW\r\n");
}

TEST_F(SingleStepRunTest, FirstPressReplacesASessionLeftOpen) {
  ChooseStepping(Lines(1));
  link.Open(texts);  // e.g. an automatic run that ended at a failed write
  journal.entries.clear();
  runner.Step();
  // The old session is closed first, 200 before 100, and the new pair is then opened as 101 and
  // 201.
  EXPECT_EQ(journal.entries.mid(0, 5),
            QStringList({"viClose 200", "viClose 100", "viOpenDefaultRM",
                         "viOpen 101 GPIB0::7::INSTR", "viSetAttribute 201 3fff001a=10000"}));
}

// What an observer saw of a run, one readable line per line told, so that two runs compare in full.
QStringList LinesAsText(const ObservedRun& observed) {
  QStringList text = {"lines " + QString::number(observed.LineCount())};
  for (const QByteArray& pending : observed.PendingErrors()) text << "pending " + pending;
  for (const LineResult& line : observed.Lines()) {
    // The elapsed time is part of the text, so both modes must also agree on how long each line
    // took. A line without an answer reads "none", which keeps it apart from an empty answer.
    text << QString("%1 %2 [%3] %4 errors: %5 answer: %6")
                .arg(line.number)
                .arg(static_cast<int>(line.outcome))
                .arg(QString::fromLatin1(line.command))
                .arg(line.elapsed.count())
                .arg(QString::fromLatin1(line.errors.join('|')))
                .arg(line.answer ? QString::fromLatin1(*line.answer) : "none");
  }
  text << (observed.Verdict() ? "verdict " + QString::number(static_cast<int>(*observed.Verdict()))
                              : "no verdict");
  return text;
}

// The window saves the same report for either mode: a Single Step run gives its observer what
// an automatic run of the same file gives, to its end or to a Stop after the same line.
TEST_F(SingleStepRunTest, ItsRecordIsTheAutomaticRunsForTheLinesSent) {
  const QByteArray script = "# set-up\r\n*IDN?\r\n# then\r\nFOO 1\r\nOUTP ON\r\n# done\r\n";
  visa.answers = [](const QByteArray& line) {
    if (line == "*IDN?") return QList<QByteArray>{"ACME,1\n", "+0,\"No error\"\n"};
    if (line == "FOO 1") return QList<QByteArray>{"-113,\"Undefined header\"\n"};
    return QList<QByteArray>{"+0,\"No error\"\n"};
  };
  struct Case {
    const char* name;
    int presses;                // then Stop, unless the run has ended
    const char* automaticStop;  // the line whose event pass takes Stop in the automatic run
    RunVerdict verdict;
  };
  const Case cases[] = {
      {"to the end", 3, nullptr, RunVerdict::Errors},
      // The comment shown ahead with the next command is not sent yet.
      {"stopped after the query", 1, "*IDN?", RunVerdict::Interrupted},
      {"stopped after the failing line", 2, "FOO 1", RunVerdict::Interrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Choose(script);
    ObservedRun automatic;
    runner.SetObserver(&automatic);
    visa.pending = {"-350,\"Queue overflow\"\n"};
    toolkit.onEvents = [&](int) {
      // The newest line stands first in the window, so this matches while the chosen line is the
      // latest one shown.
      if (c.automaticStop && window.commands.startsWith(QByteArray(c.automaticStop) + "\r\n")) {
        runner.Stop();
      }
    };
    runner.Send();
    // Removed before the stepped run, which would otherwise be stopped by the same hook.
    toolkit.onEvents = nullptr;
    ASSERT_TRUE(runner.Reset());

    ObservedRun stepped;
    runner.SetObserver(&stepped);
    // Queued again, so that the stepped run also meets an error left over from before it.
    visa.pending = {"-350,\"Queue overflow\"\n"};
    window.Select(Control::optSingleStep);
    runner.SingleStepSelected();
    for (int press = 0; press < c.presses; ++press) runner.Step();
    // Three presses have already ended the run; after one or two it is still active and needs the
    // stop.
    if (runner.StepRunActive()) runner.Stop();
    EXPECT_FALSE(runner.StepRunActive());
    // Detached before the observer goes out of scope at the end of this pass.
    runner.SetObserver(nullptr);
    ASSERT_TRUE(runner.Reset());

    EXPECT_EQ(stepped.Verdict(), c.verdict);
    // Lines that were not reached are recorded too, so a stopped run also has six.
    ASSERT_EQ(stepped.Lines().size(), 6);
    // What is compared holds the queued error, the query's answer, the failing line and the
    // comments.
    ASSERT_EQ(stepped.PendingErrors().size(), 1);
    EXPECT_EQ(stepped.PendingErrors()[0].trimmed(), "-350,\"Queue overflow\"");
    EXPECT_EQ(stepped.Lines()[1].answer, "ACME,1\n");
    EXPECT_EQ(stepped.Lines()[0].outcome, LineOutcome::Comment);
    // Index 3 is FOO 1, the second command: one press stops short of it, two or three send it.
    EXPECT_EQ(stepped.Lines()[3].outcome,
              c.presses == 1 ? LineOutcome::NotSent : LineOutcome::Error);
    EXPECT_EQ(stepped.Lines()[5].outcome,
              c.automaticStop ? LineOutcome::NotSent : LineOutcome::Comment);
    EXPECT_EQ(LinesAsText(stepped), LinesAsText(automatic));
  }
}

}  // namespace
}  // namespace corvload
