#include "ui/qt_toolkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace corvload {
namespace {

TEST(QtToolkit, PauseWaitsAtLeastTheDelayOnTheSteadyClockWithoutSpinning) {
  QtToolkit toolkit;
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  toolkit.Pause(std::chrono::milliseconds(30));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(30));
  // A busy loop would burn about as much processor time as it waits.
  const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  EXPECT_LT(cpuSeconds, 0.015);
}

TEST(QtToolkit, FilterListsBecomeQtFilters) {
  EXPECT_EQ(QtToolkit::QtFilter("Text Files (*.txt*)|*.txt*|"), "Text Files (*.txt*)");
  EXPECT_EQ(QtToolkit::QtFilter("Scripts|*.txt;*.scpi|All|*.*|"),
            "Scripts (*.txt *.scpi);;All (*.*)");
}

TEST(QtToolkit, EndingTheProgramIsFinal) {
  QtToolkit toolkit;
  EXPECT_FALSE(toolkit.ProgramEnding());
  toolkit.EndProgram();
  EXPECT_TRUE(toolkit.ProgramEnding());
}

}  // namespace
}  // namespace corvload
