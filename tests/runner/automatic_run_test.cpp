/*
 * Checks an automatic run from Send to its last box against a fake instrument library, window and
 * toolkit. A test chooses a script, sets what the fakes answer, calls Send and compares the
 * journal, where instrument calls, beeps and boxes stand in the order they happened. Most tests
 * clear the journal after choosing, so that it holds only what Send caused. The expected sequence
 * is the opening, then for each line its write and an error query, then the closing calls and a
 * box. Event passes let a test act in the middle of a run.
 */
#include "runner/automatic_run.h"

#include <gtest/gtest.h>

#include "support/run_fixture.h"

namespace corvload {
namespace {

using testing::BoxEntry;
using testing::RunFixture;
using testing::VisaCall;

const QString kComplete = testing::CompleteBox();
const QString kUnreadable =
    BoxEntry("Error", "An error ocurred while opening text file!", BoxIcon::Critical);
// These controls also stay enabled after a failed write, because that path leaves the run without
// its closing steps.
const QStringList kAtRunStart = {"cmdStop", "cmdExit", "optAutomatic"};
const QStringList kAtNormalEnd = {"cmdReset", "cmdExit"};
// The state with a script chosen and no run begun; a refused script must come back to exactly
// this.
const QStringList kArmed = {"cmdBrowse", "cmdSend", "cmdExit", "optAutomatic", "optSingleStep"};

class AutomaticRunTest : public RunFixture {
 protected:
  // Leaves out the final box, which depends on whether any line failed. A stopped run has only the
  // Closing() part, without the return to local or the beep.
  QStringList NormalEnd() {
    return QStringList{"viGpibControlREN 200 2"} + Closing() + QStringList{"beep"};
  }
};

TEST_F(AutomaticRunTest, AllLinesGoodSendsEachWithItsQueryAndCompletes) {
  Choose("*RST\r\nFREQ 5\r\n");
  journal.entries.clear();
  runner.Send();
  EXPECT_EQ(journal.entries, Opening() + LineCalls("*RST") + LineCalls("FREQ 5") + NormalEnd() +
                                 QStringList{kComplete});
  // The pane puts the newest line on top, so the script's order appears reversed.
  EXPECT_EQ(window.commands, "FREQ 5\r\n*RST\r\n");
  EXPECT_EQ(window.errors, "");
  EXPECT_EQ(window.EnabledNames(), kAtNormalEnd);
  EXPECT_FALSE(link.IsOpen());
  // Each line waits 0.05 s (in single precision) before its write, through the toolkit.
  EXPECT_GE(toolkit.paused, std::chrono::nanoseconds(2 * 50000000));
  // 0.05 as a float is about 0.0500000007, so two waits come to between 100000001 and 100000002
  // ns. The bound of 100000004 admits that rounding and little more.
  EXPECT_LT(toolkit.paused, std::chrono::nanoseconds(2 * 50000002));
  EXPECT_EQ(toolkit.eventPasses, 2 + 2);  // one per line read, one per line sent
}

TEST_F(AutomaticRunTest, FailingLinesAreRecordedNewestFirstAndListedInOrder) {
  Choose(Lines(8));
  visa.answer = [](const QByteArray& line) -> QByteArray {
    if (line == "L3") return "-113,\"Undefined header\"\n";
    if (line == "L7") return "+5,\"x\"\n";
    return "+0,\"No error\"\n";
  };
  journal.entries.clear();
  runner.Send();
  const QByteArray record3 = "Line #: 3 Error: -113,\"Undefined header\"\n";
  const QByteArray record7 = "Line #: 7 Error: +5,\"x\"\n" + QByteArray(17, ' ');
  EXPECT_EQ(state.ErrorReport, QList<QByteArray>({record3, record7}));
  EXPECT_EQ(window.errors, record7 + "\r\n" + record3 + "\r\n");
  // One beep belongs to the normal end, which leaves two for the two failing lines.
  EXPECT_EQ(journal.Only("beep").size(), 3);
  // The box lists the records in line order, unlike the pane, and drops each record's own line end
  // while keeping the padding.
  EXPECT_EQ(journal.entries.last(),
            BoxEntry("Error during Reading",
                     "Check configuration file \r\n\r\nLine #: 3 Error: -113,\"Undefined header\""
                     "\r\nLine #: 7 Error: +5,\"x\"                 ",
                     BoxIcon::Exclamation));
  // The search starts past the opening, so it finds the read that answers L1's query. L2's write
  // must follow at once: a "+0" answer adds neither a record nor a beep.
  EXPECT_EQ(journal.entries.mid(journal.entries.indexOf("viRead 200", Opening().size()) + 1, 1),
            QStringList{"viWrite 200 L2"});
}

// A file without a line has nothing to configure: it is refused as unreadable, not reported as
// "Configuration Complete!".
TEST_F(AutomaticRunTest, AFileWithoutLinesIsUnreadableAndOpensNothing) {
  // The second content is a UTF-8 byte order mark alone, which must not count as a line.
  for (const QByteArray& content : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
    Choose(content);
    journal.entries.clear();
    runner.Send();
    EXPECT_EQ(journal.entries, QStringList({"beep", kUnreadable}));
    EXPECT_EQ(window.EnabledNames(), kArmed);
    EXPECT_EQ(window.commands, "");
  }
  EXPECT_TRUE(visa.calls.empty());
}

// CR, LF and CR LF each end one line, so "D\r\r\n" gives "D" and then an empty line. Empty lines
// are written too, spaces and tabs survive, and the last line needs no line end. That makes seven
// lines, with a last index of 6.
TEST_F(AutomaticRunTest, EveryLineEndMakesItsOwnWriteAndKeepsEverythingElse) {
  Choose("A\rB\r\n\r\nC\nD\r\r\n E\t");
  runner.Send();
  // The first query asks what earlier use left in the queue.
  EXPECT_EQ(
      visa.Writes(),
      QList<QByteArray>({":syst:err?", "A", ":syst:err?", "B", ":syst:err?", "", ":syst:err?", "C",
                         ":syst:err?", "D", ":syst:err?", "", ":syst:err?", " E\t", ":syst:err?"}));
  EXPECT_EQ(window.commands, " E\t\r\n\r\nD\r\nC\r\n\r\nB\r\nA\r\n");
  EXPECT_EQ(state.LastLineIndex, 6);
}

// 511 is the largest accepted count. One opening query and two writes per line make 1023 writes,
// so L511 stands at index 1021 with its query after it.
TEST_F(AutomaticRunTest, ExactlyMaximumLinesAreAllSent) {
  Choose(Lines(511));
  journal.entries.clear();
  runner.Send();
  EXPECT_EQ(state.LastLineIndex, 510);
  EXPECT_EQ(visa.Writes().size(), 1 + 2 * 511);
  EXPECT_EQ(visa.Writes()[1 + 2 * 510], "L511");
  EXPECT_FALSE(journal.entries.contains(kUnreadable));
  EXPECT_EQ(journal.entries.last(), kComplete);
}

// A script that cannot be read is not sent at all: no session, controls as before Send.
TEST_F(AutomaticRunTest, UnreadableScriptSendsNothing) {
  // One line over the limit refuses the whole script instead of sending the first 511.
  const QByteArray tooLong = Lines(512);
  for (const bool missing : {false, true}) {
    Choose(tooLong);
    if (missing) {
      // Choosing a missing file still succeeds; the failure shows only when Send reads it.
      EXPECT_TRUE(runner.FileChosen(dir.filePath("missing.txt")));
    }
    journal.entries.clear();
    runner.Send();
    EXPECT_EQ(journal.entries, QStringList({"beep", kUnreadable}));
    EXPECT_EQ(window.EnabledNames(), kArmed);
    EXPECT_EQ(window.focus, Control::cmdSend);
    EXPECT_EQ(window.commands, "");
  }
  EXPECT_TRUE(visa.calls.empty());
}

TEST_F(AutomaticRunTest, FailedWriteShowsBothBoxesAndLeavesTheSessionOpen) {
  Choose(Lines(3));
  // Matching the bytes as well as the function lets the opening's own query through, so the first
  // script line is what fails.
  visa.result = [](const VisaCall& c) {
    return c.function == "viWrite" && c.bytes == "L1" ? VI_ERROR_TMO : VI_SUCCESS;
  };
  journal.entries.clear();
  runner.Send();
  const QStringList failure = {
      "viWrite 200 L1 -> BFFF0015",
      "beep",
      "viStatusDesc 200 BFFF0015",
      BoxEntry("Error during Sending", "Error: description of BFFF0015", BoxIcon::Exclamation),
      "beep",
      BoxEntry("Error Message Reference",
               "Error: BFFF0015\r\nTimeout expired before operation completed.\r\n    1. Check "
               "if device is turned on.\r\n    2. Check if device is connected.\r\n    3. Check "
               "communication configuration settings.",
               BoxIcon::Critical)};
  // Nothing follows the second box: no error query, no L2 and no closing calls. L1 is still listed
  // in the commands pane although its write failed.
  EXPECT_EQ(journal.entries, Opening() + failure);
  EXPECT_EQ(window.commands, "L1\r\n");
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(window.EnabledNames(), kAtRunStart);
}

TEST_F(AutomaticRunTest, ErrorQueryWithoutAnswerRecordsTheLine) {
  Choose(Lines(2));
  visa.result = [&](const VisaCall& c) {
    return c.function == "viRead" && visa.Writes().size() == 3 ? VI_ERROR_TMO : VI_SUCCESS;
  };
  runner.Send();
  // With no answer to quote, the record names the query and the status, and the line counts as
  // failed.
  const QByteArray record = "Line #: 1 Error: no reply to :syst:err? (BFFF0015)";
  EXPECT_EQ(window.errors, record + "\r\n");
  EXPECT_EQ(journal.entries.last(),
            BoxEntry("Error during Reading", "Check configuration file \r\n\r\n" + record,
                     BoxIcon::Exclamation));
}

TEST_F(AutomaticRunTest, StopDuringALineEndsTheRunAfterThatLine) {
  Choose(Lines(8));
  toolkit.onEvents = [&](int pass) {
    if (pass == 8 + 5) runner.Stop();  // during line 5's event pass
  };
  journal.entries.clear();
  runner.Send();
  EXPECT_EQ(journal.entries, Opening() + LineCalls("L1") + LineCalls("L2") + LineCalls("L3") +
                                 LineCalls("L4") + LineCalls("L5") + Closing());
  EXPECT_EQ(window.EnabledNames(), QStringList({"cmdReset", "cmdExit"}));
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(AutomaticRunTest, ExitDuringARunMakesNoFurtherInstrumentCall) {
  Choose(Lines(8));
  toolkit.onEvents = [&](int pass) {
    if (pass == 8 + 3) toolkit.EndProgram();
  };
  journal.entries.clear();
  runner.Send();
  EXPECT_EQ(journal.entries,
            Opening() + LineCalls("L1") + LineCalls("L2") + QStringList{"end program"});
}

TEST_F(AutomaticRunTest, ExitWhileReadingTheScriptOpensNoSession) {
  Choose(Lines(8));
  toolkit.onEvents = [&](int pass) {
    // Pass 2 falls within the reading of the script, which is finished before any session is
    // opened.
    if (pass == 2) toolkit.EndProgram();
  };
  runner.Send();
  EXPECT_TRUE(visa.calls.empty());
}

// Every record is kept, however many: a 511-line file whose lines all fail is reported whole.
TEST_F(AutomaticRunTest, NoCountOfRecordsEndsARun) {
  Choose(Lines(511));
  // Two answers to each query give two records per line, 1022 in all.
  visa.answers = [](const QByteArray&) {
    return QList<QByteArray>{"-113,\"Undefined header\"\n", "-102,\"Syntax error\"\n"};
  };
  runner.Send();
  EXPECT_EQ(state.ErrorReport.size(), 2 * 511);
  // Four spaces bring this answer's 20 characters to the 24 of the longer one before it.
  EXPECT_EQ(state.ErrorReport.last(), "Line #: 511 Error: -102,\"Syntax error\"\n    ");
  EXPECT_TRUE(window.errors.startsWith("Line #: 511 Error: -102"));
  EXPECT_TRUE(journal.entries.last().startsWith("box exclamation Error during Reading"));
  EXPECT_EQ(window.EnabledNames(), kAtNormalEnd);
}

// The failure gets its own box but does not cut the ending short: both sessions are still closed
// and the run still reports completion, since no script line failed.
TEST_F(AutomaticRunTest, FailedReturnToLocalIsReportedAndTheRunEndsNormally) {
  Choose(Lines(1));
  visa.result = [](const VisaCall& c) {
    return c.function == "viGpibControlREN" ? VI_ERROR_NLISTENERS : VI_SUCCESS;
  };
  journal.entries.clear();
  runner.Send();
  // The offset of 3 skips L1's write, its query and the read.
  EXPECT_EQ(journal.entries.mid(Opening().size() + 3),
            QStringList({"viGpibControlREN 200 2 -> BFFF005F", "beep", "viStatusDesc 200 BFFF005F",
                         BoxEntry("Error Sending GTL and Deasseting REN Line",
                                  "Error: description of BFFF005F", BoxIcon::Critical),
                         "viClose 200", "viClose 100", "beep", kComplete}));
}

}  // namespace
}  // namespace corvload
