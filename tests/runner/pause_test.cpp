// The pause before each line that the operator sets: the automatic run takes it when it starts;
// single steps never wait.
#include <gtest/gtest.h>

#include "support/run_fixture.h"

namespace corvload {
namespace {

using std::chrono::milliseconds;
using testing::RunFixture;
using testing::VisaCall;

TEST_F(RunFixture, TheSetPauseIsTakenWhenAnAutomaticRunStartsAndStepsNeverWait) {
  std::vector<std::chrono::steady_clock::time_point> writes;
  visa.during = [&](const VisaCall& call) {
    if (call.function == "viWrite" && call.bytes != ":syst:err?") writes.push_back(toolkit.Now());
    // Each answer takes 30 ms to come.
    if (call.function == "viRead") toolkit.elapsed += milliseconds(30);
  };
  const struct {
    milliseconds set;
    milliseconds between;  // from one write to the next: the answer's 30 ms, then the pause
    milliseconds paused;
  } cases[] = {{milliseconds(0), milliseconds(30), milliseconds(0)},
               {milliseconds(200), milliseconds(230), milliseconds(600)},
               {milliseconds(10'000), milliseconds(10'030), milliseconds(30'000)}};
  for (const auto& c : cases) {
    milliseconds pause = c.set;
    runner.SetPause([&pause] { return pause; });
    Choose(Lines(3));
    writes.clear();
    toolkit.paused = {};
    runner.Send();
    // Changed during the run: applies from the next run only.
    pause = milliseconds(7);
    ASSERT_EQ(writes.size(), 3u) << c.set.count();
    EXPECT_EQ(writes[1] - writes[0], c.between) << c.set.count();
    EXPECT_EQ(writes[2] - writes[1], c.between) << c.set.count();
    EXPECT_EQ(toolkit.paused, c.paused) << c.set.count();
  }

  // Single Step writes at once, whatever the pause.
  runner.SetPause([] { return milliseconds(500); });
  Choose(Lines(2));
  toolkit.paused = {};
  writes.clear();
  ASSERT_TRUE(runner.SingleStepSelected());
  runner.Step();
  runner.Step();
  EXPECT_EQ(writes.size(), 2u);
  EXPECT_EQ(toolkit.paused, std::chrono::nanoseconds(0));
}

}  // namespace
}  // namespace corvload
