/*
 * Checks the status line of a run, first as text made from fixed values and then as it changes
 * over time, and also how the window's command line is read. The observer test sends RunStatus a
 * run start and then a start and a finish for each line. It supplies the clock and collects the
 * shown texts, so no real time passes and the throttle can be checked exactly.
 */
#include "ui/run_status.h"

#include <gtest/gtest.h>

#include "ui/window_command_line.h"

namespace corvload {
namespace {

using std::chrono::milliseconds;

TEST(RunStatusText, CountsTimesAndTheEstimate) {
  const struct {
    int line, lines, failed;
    // Times are cut to whole seconds, not rounded: 4,900 ms reads 0:04. Hours appear once there
    // are any: 3,725,000 ms is 1 h 2 min 5 s, so 1:02:05.
    milliseconds elapsed;
    // Without a value the text ends in "estimating".
    std::optional<milliseconds> left;
    const char* text;
  } cases[] = {
      {83, 500, 2, milliseconds(4'900), milliseconds(21'000),
       "line 83 of 500 \u00b7 2 failed \u00b7 0:04 elapsed \u00b7 about 0:21 left"},
      {1, 9, 0, milliseconds(0), std::nullopt,
       "line 1 of 9 \u00b7 0 failed \u00b7 0:00 elapsed \u00b7 estimating"},
      {400, 511, 0, milliseconds(3'725'000), milliseconds(61'000),
       "line 400 of 511 \u00b7 0 failed \u00b7 1:02:05 elapsed \u00b7 about 1:01 left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunningText(c.line, c.lines, c.failed, c.elapsed, c.left), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(NextStepText(4, 9), "next: line 4 of 9");
}

TEST(RunStatusText, WriteFailureNamesTheLineAndTheStatus) {
  // The status is given inside the message, in parentheses. BFFF00A6 gains its VISA name in the
  // text, while BFFF7777 below has none and stands alone.
  LineResult known{59, "OUTP ON", LineOutcome::WriteFailed, {"write failed (BFFF00A6)"}, {}};
  EXPECT_EQ(WriteFailedText(known),
            "Write failed on line 59 (BFFF00A6 VI_ERROR_CONN_LOST); press Stop to close the "
            "session.");
  LineResult unknown{3, "X", LineOutcome::WriteFailed, {"write failed (BFFF7777)"}, {}};
  EXPECT_EQ(WriteFailedText(unknown),
            "Write failed on line 3 (BFFF7777); press Stop to close the session.");
}

// A run of many fast lines and one slow one, on a clock the test moves.
TEST(RunStatusObserver, ShowsAtMostFiveTimesASecondAndAWriteFailureAtOnce) {
  std::chrono::steady_clock::time_point now{};
  QStringList shown;
  RunStatus status([&] { return now; }, [&](const QString& text) { shown << text; });
  status.RunStarted(100);
  for (int line = 1; line <= 50; ++line) {
    status.LineStarted(line);
    now += milliseconds(20);  // 50 lines a second
    status.LineFinished({line, "L", line == 7 ? LineOutcome::Error : LineOutcome::Ok, {}, {}});
  }
  // One second of lines: the first, then one every 200 ms.
  ASSERT_EQ(shown.size(), 5);
  EXPECT_TRUE(shown[0].startsWith("line 1 of 100 \u00b7 0 failed")) << shown[0].toStdString();
  EXPECT_TRUE(shown[1].startsWith("line 11 of 100 \u00b7 1 failed")) << shown[1].toStdString();
  // At 800 ms, 40 lines are done at 20 ms each; the 60 left need 1.2 s, which is cut to 0:01.
  EXPECT_EQ(shown[4], QString::fromUtf8("line 41 of 100 \u00b7 1 failed \u00b7 0:00 elapsed "
                                        "\u00b7 about 0:01 left"));
  status.LineStarted(51);
  status.LineFinished({51, "L", LineOutcome::WriteFailed, {"write failed (BFFF0015)"}, {}});
  EXPECT_EQ(shown.last(),
            "Write failed on line 51 (BFFF0015 VI_ERROR_TMO); press Stop to close the session.");
  // A new run starts showing at once.
  shown.clear();
  status.RunStarted(3);
  // The clock still stands where the last run left it, so a throttle carried over from that run
  // would hold this text back.
  status.LineStarted(1);
  EXPECT_EQ(shown.size(), 1);
}

TEST(WindowCommandLine, HelpVersionFileAndUsageErrors) {
  using Action = WindowCommandLine::Action;
  // "--" ends the options, so the "--help" after it is a file name, as is a lone "-". Help wins
  // over a file given before it, and the file is then left empty.
  const struct {
    QStringList arguments;
    Action action;
    const char* file;
    const char* textStart;
  } cases[] = {
      {{}, Action::Open, "", ""},
      {{"setup.txt"}, Action::Open, "setup.txt", ""},
      {{"--", "--help"}, Action::Open, "--help", ""},
      {{"-"}, Action::Open, "-", ""},
      {{"--help"}, Action::Help, "", "Usage: corvload [FILE]\n"},
      {{"a.txt", "-h"}, Action::Help, "", "Usage: corvload [FILE]\n"},
      {{"--version"}, Action::Version, "", "corvload 1.00\n"},
      {{"--verbose"}, Action::UsageError, "", "corvload: unknown option '--verbose'\n"},
      {{"a.txt", "b.txt"}, Action::UsageError, "", "corvload: one file at most"},
  };
  for (const auto& c : cases) {
    // The program's name comes first, as in the argument list of a real start.
    const WindowCommandLine parsed = ParseWindowCommandLine(QStringList{"corvload"} + c.arguments);
    const std::string which = c.arguments.join(' ').toStdString();
    EXPECT_EQ(parsed.action, c.action) << which;
    EXPECT_EQ(parsed.file, c.file) << which;
    // An empty expected start means the text is not checked.
    EXPECT_TRUE(*c.textStart == 0 || parsed.text.startsWith(c.textStart))
        << which << ": " << parsed.text.toStdString();
  }
}

}  // namespace
}  // namespace corvload
