/*
 * Checks what a run without a window writes to the console: messages, a progress line redrawn in
 * place, and message boxes turned into text. Output goes to a memory buffer, so the tests compare
 * exact bytes, including the sequences that clear a line. Signals and the clock are passed in as
 * functions that the tests control; only the pause test waits in real time.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <csignal>

#include "headless/console.h"
#include "headless/console_toolkit.h"
#include "headless/progress_line.h"
#include "support/qt_printers.h"

namespace corvload {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() { buffer.open(QIODevice::WriteOnly); }
  QByteArray Written() const { return buffer.data(); }

  // Declared before the console, which is built from it: members are created in this order and
  // destroyed in reverse.
  QBuffer buffer;
  Console console{buffer};
};

TEST_F(ConsoleTest, MessagesAreLinesWhenNoProgressIsShown) {
  console.Message("one");
  // A text that already ends in a line feed gets no second one.
  console.Message("two\n  more\n");
  console.EndProgress();
  EXPECT_EQ(Written(), "one\ntwo\n  more\n");
}

TEST_F(ConsoleTest, AMessageClearsTheProgressLineAndPutsItBackBelow) {
  console.Progress("line 1 of 3");
  console.Progress("line 2 of 3");
  console.Message("Corvload: Error: it failed");
  console.Progress("line 3 of 3");
  console.EndProgress();
  EXPECT_EQ(Written(),
            "\rline 1 of 3\x1b[K"
            "\rline 2 of 3\x1b[K"
            "\r\x1b[KCorvload: Error: it failed\n\rline 2 of 3\x1b[K"
            "\rline 3 of 3\x1b[K"
            "\n");
}

TEST(BoxMessageTest, ABoxBecomesOneMessageInItsOwnWords) {
  // The title comes first, and lines after the first are indented by two blanks. Empty lines,
  // trailing blanks and control characters are dropped, and a line break in the title becomes a
  // blank.
  const struct {
    QString text;
    QString title;
    QString message;
  } cases[] = {
      {"Error: Timeout expired before operation completed.", "Error during Sending",
       "Corvload: Error during Sending: Error: Timeout expired before operation completed."},
      {"An error ocurred during communication!\r\nGo to Communication menu, and check the "
       "settings.",
       "Error",
       "Corvload: Error: An error ocurred during communication!\n"
       "  Go to Communication menu, and check the settings."},
      // The summary box: the header line, an empty line, then one record per line.
      {"Check configuration file \r\n\r\nLine #: 4 Error: -113,\"Undefined header\"\r\n"
       "Line #: 6 Error: -102,\"Syntax error\"",
       "Error during Reading",
       "Corvload: Error during Reading: Check configuration file\n"
       "  Line #: 4 Error: -113,\"Undefined header\"\n"
       "  Line #: 6 Error: -102,\"Syntax error\""},
      {"Overflow", "Error during Unitialization\r\nGoodbye.",
       "Corvload: Error during Unitialization Goodbye.: Overflow"},
      {QString::fromLatin1("A\0B\x07", 4), "T", "Corvload: T: AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(BoxMessage(c.text, c.title), c.message);
}

TEST_F(ConsoleTest, TheToolkitShowsBoxesOnTheConsoleAndKeepsThem) {
  ConsoleToolkit toolkit(console, [] { return 0; });
  toolkit.ShowMessageBox("Configuration Complete!", "Corvane", BoxIcon::Exclamation);
  // A beep leaves no trace in the output or in the kept messages.
  toolkit.Beep();
  EXPECT_EQ(Written(), "Corvload: Corvane: Configuration Complete!\n");
  EXPECT_EQ(toolkit.Messages(), QStringList{"Corvload: Corvane: Configuration Complete!"});
}

TEST_F(ConsoleTest, TheFirstEventPassAfterASignalStopsTheRunOnce) {
  int signal = 0;
  int stops = 0;
  ConsoleToolkit toolkit(console, [&signal] { return signal; });
  toolkit.SetStopHandler([&stops] { ++stops; });
  toolkit.ProcessEvents();
  EXPECT_EQ(stops, 0);
  signal = SIGTERM;
  toolkit.ProcessEvents();
  // The signal function still returns SIGTERM on this pass, so the toolkit must remember that it
  // has already called the stop handler.
  toolkit.ProcessEvents();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(toolkit.StoppedBy(), SIGTERM);
}

TEST_F(ConsoleTest, ThePauseReallyWaits) {
  ConsoleToolkit toolkit(console, [] { return 0; });
  const auto start = std::chrono::steady_clock::now();
  toolkit.Pause(milliseconds(30));
  // Only a lower bound, since a busy machine may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));
}

TEST(ProgressTextTest, LineElapsedAndEstimate) {
  EXPECT_EQ(ProgressText(1, 20, milliseconds(400), std::nullopt),
            "line 1 of 20, 0:00 elapsed, estimating");
  // Parts of a second are cut off, not rounded: 61999 ms is 1:01.
  EXPECT_EQ(ProgressText(3, 20, milliseconds(61999), seconds(9)),
            "line 3 of 20, 1:01 elapsed, about 0:09 left");
  // From one hour on, the hours are shown and the minutes take two digits: 3605 s is 1:00:05.
  EXPECT_EQ(ProgressText(400, 511, seconds(3 * 3600 + 62), seconds(3600 + 5)),
            "line 400 of 511, 3:01:02 elapsed, about 1:00:05 left");
}

TEST_F(ConsoleTest, TheEstimateGrowsFromTheLinesDoneSoFar) {
  // The clock moves only when the test advances it, which makes the estimates exact.
  auto now = std::chrono::steady_clock::time_point{};
  ProgressLine progress(console, [&now] { return now; });
  progress.RunStarted(4);
  progress.LineStarted(1);
  now += seconds(2);
  progress.LineFinished({1, "L1", LineOutcome::Ok, {}, {}});
  progress.LineStarted(2);
  now += seconds(4);
  progress.LineFinished({2, "L2", LineOutcome::Error, {}, {}});
  progress.LineStarted(3);
  now += seconds(1);
  progress.LineFinished({3, "L3", LineOutcome::WriteFailed, {}, {}});
  // A line not sent does not count as done, unlike one with an error or a failed write, so the
  // last text says 3 of 4.
  progress.LineFinished({4, "L4", LineOutcome::NotSent, {}, {}});
  progress.RunFinished(RunVerdict::Failed);
  EXPECT_EQ(Written(),
            "\rline 1 of 4, 0:00 elapsed, estimating\x1b[K"
            "\rline 2 of 4, 0:02 elapsed, about 0:06 left\x1b[K"
            "\rline 3 of 4, 0:06 elapsed, about 0:06 left\x1b[K"
            "\r3 of 4 lines done, 0:07 elapsed\x1b[K\n");
}

TEST_F(ConsoleTest, ARunThatNeverStartedLeavesNoProgressLine) {
  ProgressLine progress(console, [] { return std::chrono::steady_clock::time_point{}; });
  // Without RunStarted there is no progress to end, so not even a line feed may be written.
  progress.RunFinished(RunVerdict::Unreadable);
  EXPECT_EQ(Written(), "");
}

}  // namespace
}  // namespace corvload
