#include "link/comm_checks.h"

#include <gtest/gtest.h>

#include "link/instrument_link.h"
#include "support/comm_value_cases.h"
#include "support/fake_visa.h"

namespace corvload {
namespace {

using testing::kCommValueCases;

TEST(CommChecksTest, AddressAndTimeoutTakeWholeNumbersInTheirRanges) {
  for (const auto& c : kCommValueCases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(GpibAddressValue(c.text), c.address);
    EXPECT_EQ(TimeoutMsValue(c.text), c.timeout);
    // A refusal names the value and the range; an acceptance says nothing.
    EXPECT_EQ(
        GpibAddressProblem(c.text),
        c.address
            ? QString()
            : QString("the GPIB address \"%1\" is not a whole number from 0 to 30").arg(c.text));
    EXPECT_EQ(TimeoutProblem(c.text),
              c.timeout ? QString()
                        : QString("the timeout \"%1\" is not a whole number of milliseconds from 1 "
                                  "to 2147483647")
                              .arg(c.text));
  }
}

// Values typed into the settings file by hand reach the session: a refused one opens nothing.
// A negative or too large timeout keeps its own refusal after the instrument was reached.
TEST(CommChecksTest, ASessionWithARefusedStoredValueOpensNothing) {
  for (const auto& c : kCommValueCases) {
    for (const bool asAddress : {true, false}) {
      SCOPED_TRACE(std::string(asAddress ? "address \"" : "timeout \"") + c.text + "\"");
      testing::Journal journal;
      testing::FakeVisa visa{journal};
      InstrumentLink link(visa);
      CommTexts texts;
      (asAddress ? texts.address : texts.timeout) = c.text;
      const OpenOutcome outcome = link.Open(texts);
      const bool accepted = asAddress ? c.address.has_value() : c.timeout.has_value();
      EXPECT_EQ(outcome.ok(), accepted);
      EXPECT_EQ(link.IsOpen(), accepted);
      if (accepted) continue;
      const bool overflow = !asAddress && !TimeoutValueFor(c.text);
      EXPECT_EQ(outcome.failure,
                overflow ? OpenFailure::TimeoutRefused : OpenFailure::SettingRefused);
      if (!overflow) {
        EXPECT_EQ(journal.entries, QStringList());
      }
      EXPECT_EQ(link.LastFailure().cause,
                asAddress ? GpibAddressProblem(c.text) : TimeoutProblem(c.text));
    }
  }
}

}  // namespace
}  // namespace corvload
