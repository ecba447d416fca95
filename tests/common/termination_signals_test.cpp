/*
 * Checks that TerminationSignals turns SIGINT and SIGTERM into a callback run by the event loop,
 * and puts the earlier handlers back when it is destroyed. The fixture first installs a counting
 * handler, so the count tells whether a signal reached that handler or was taken over.
 */
#include "common/termination_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <thread>

namespace corvload {
namespace {

// Atomic because the handler can run on another thread and interrupt the code that reads the
// count.
std::atomic<int> g_before{0};
extern "C" void CountSignal(int) { ++g_before; }

// Installs a counting handler for the test and restores what was there.
class TerminationSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction counting {};
    counting.sa_handler = CountSignal;
    sigemptyset(&counting.sa_mask);
    // Saved at the index of its signal for TearDown. With the counting handler in place, a signal
    // nobody takes over is counted instead of ending the test process.
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &counting, &previous_[i]);
    g_before = 0;
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }

  static constexpr int kSignals[] = {SIGINT, SIGTERM};
  struct sigaction previous_[2]{};
};

TEST_F(TerminationSignalsTest, ASignalCallsBackFromTheEventLoopOfItsThread) {
  const std::thread::id main = std::this_thread::get_id();
  for (const int signal : kSignals) {
    for (const bool fromAnotherThread : {false, true}) {
      int calls = 0;
      std::thread::id calledOn;
      TerminationSignals termination([&] {
        ++calls;
        calledOn = std::this_thread::get_id();
      });
      if (fromAnotherThread) {
        // raise delivers to the calling thread, so the handler runs there, and the join ensures
        // that it has finished before the checks.
        std::thread([signal] { ::raise(signal); }).join();
      } else {
        ::raise(signal);
      }
      // Not from inside the handler: only once events run, as a run lets them between lines.
      EXPECT_EQ(calls, 0);
      // A pass may end on an unrelated event, hence the loop; 100 passes of at most 50 ms wait
      // about 5 s.
      for (int pass = 0; pass < 100 && calls == 0; ++pass) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      }
      EXPECT_EQ(calls, 1) << signal << fromAnotherThread;
      EXPECT_EQ(calledOn, main);
      EXPECT_EQ(g_before, 0);
    }
  }
}

TEST_F(TerminationSignalsTest, TheEventLoopEndsWhenTheCallbackSaysSo) {
  QEventLoop loop;
  int status = -1;
  TerminationSignals termination([&loop] { loop.exit(0); });
  // Raised from within the loop, because an exit before exec has started would be lost.
  QTimer::singleShot(0, [] { ::raise(SIGTERM); });
  // Ends the loop with 1 if the signal gets lost, instead of hanging. With the loop as context,
  // the timer dies with it.
  QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
  status = loop.exec();
  EXPECT_EQ(status, 0);
}

TEST_F(TerminationSignalsTest, TheSignalsAreGivenBackAfterwards) {
  {
    TerminationSignals termination([] {});
    // Only one at a time: a second one takes nothing.
    int secondCalls = 0;
    TerminationSignals second([&secondCalls] { ++secondCalls; });
    ::raise(SIGINT);
    QCoreApplication::processEvents();
    EXPECT_EQ(secondCalls, 0);
  }
  ::raise(SIGTERM);
  ::raise(SIGINT);
  // Of three signals raised, the first went to the object in the block, so two are counted.
  EXPECT_EQ(g_before, 2);
}

}  // namespace
}  // namespace corvload
