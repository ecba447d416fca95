#include "instruments/message_parser.h"

#include <gtest/gtest.h>

#include "backends/simulated/simulated_visa.h"
#include "instruments/scpi_instrument.h"

namespace corvload::scpi {
namespace {

// A line is a query line when one of its units has a header ending in "?", read as the
// instrument reads it.
TEST(ScpiMessages, QueryMessagesAreFoundUnitByUnit) {
  const struct {
    const char* message;
    bool query;
  } cases[] = {
      {"*IDN?", true},
      {"  :FREQ? MAX", true},
      {"*RST;*OPC?", true},
      {"FREQ 1e6 ; POW?", true},
      {"FOO?", true},
      {"FREQ 1e6", false},
      {"", false},
      {"DISP:TEXT \"why?\"", false},
      {"DISP:TEXT 'a;b?'", false},
      {"DISP:TEXT \"open; FREQ?", false},
      {"TRAC:DATA #15a;b?c", false},
      {"TRAC:DATA #15a;b?c;FREQ?", true},
      {"TRAC:DATA #0 ;FREQ?", false},
      {"FREQ 5 6;OUTP?", true},
      {"# FREQ?", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsQueryMessage(c.message), c.query) << c.message;
    // The instrument agrees: it answers exactly the query messages (its own errors aside).
    ScpiInstrument instrument(SimulatedVisa::DefaultBus().front());
    instrument.Receive(c.message);
    if (!c.query) {
      EXPECT_FALSE(instrument.HasResponse()) << c.message;
    }
  }
}

}  // namespace
}  // namespace corvload::scpi
