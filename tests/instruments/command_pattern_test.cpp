/*
 * Table-driven tests check how a command pattern is matched against a header and how its
 * parameters are parsed, without building an instrument. The first table states whether a header
 * fits a pattern; the second gives a fragment of the expected refusal, or nullptr for a pattern
 * that parses. Failures print the pattern, which identifies the row.
 */
#include "instruments/command_pattern.h"

#include <gtest/gtest.h>

namespace corvload::scpi {
namespace {

// A node fits in its short form, the capitals, or in full, in either letter case: FREQuency takes
// FREQ and frequency but not FRE.
TEST(ScpiHeaders, OptionalNodesMatchInEveryCombination) {
  const struct {
    const char* pattern;
    const char* header;
    bool matches;
  } cases[] = {
      {"[SOURce:]FREQuency[:CW]", "FREQ", true},
      {"[SOURce:]FREQuency[:CW]", "source:frequency:cw", true},
      {"[SOURce:]FREQuency[:CW]", ":SOUR:FREQ", true},
      {"[SOURce:]FREQuency[:CW]", "FREQ:CW", true},
      {"[SOURce:]FREQuency[:CW]", "SOUR", false},
      {"[SOURce:]FREQuency[:CW]", "FRE", false},
      {"[SOURce:]FREQuency[:CW]", "FREQ:CW:CW", false},
      {"[SOURce:]FREQuency[:CW]", "CW:FREQ", false},
      // An optional node the input skips although its word comes next: a greedy match fails.
      {"[ABC:]ABC", "ABC", true},
      {"A[:B][:B]:B", "A:B:B", true},
      {"A[:B][:B]:B", "A:B:B:B:B", false},
      {"TRIGger[:SEQuence]:SOURce", "TRIG:SOUR", true},
      {"TRIGger[:SEQuence]:SOURce", "TRIG:SEQ:SOUR", true},
      {"*IDN", "*idn", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderMatches(c.pattern, c.header), c.matches) << c.pattern << " / " << c.header;
  }
}

// An integer limit may go up to 9007199254740992, which is 2^53, the point up to which a double
// holds every whole number.
TEST(ScpiHeaders, PatternsDeclareParametersOrNone) {
  const struct {
    const char* pattern;
    const char* problem;  // nullptr when the pattern is good
  } cases[] = {
      {"[SOURce:]FREQuency[:CW] <numeric:Hz:1e3:6e9>", nullptr},
      {"MEASure:VOLTage? [<numeric:V:0:1000>]", nullptr},
      {"SENSe:AVERage <boolean>, <integer:1:1024>, [<string>]", nullptr},
      {"X <numeric>", nullptr},
      {"X <numeric::-5:5>", nullptr},
      {"X <ON|OFF|AUTO>", nullptr},
      {"X <none>", nullptr},
      {"FREQ[:CW <numeric>", "not a command header"},
      {"FREQ[:CW]: <numeric>", "not a command header"},
      {"FREQ[:CW]:[:X] <numeric>", "not a command header"},
      {"X <numeric:Hz:6e9:1e3>", "minimum"},
      {"X <numeric:Hz:1e3>", "minimum"},
      {"X <numeric:Hz:1e999:2>", "minimum"},
      {"X <numeric:H z:1:2>", "letters"},
      {"X <integer:0.5:3>", "whole numbers"},
      {"X <integer:0:9007199254740992>", nullptr},
      {"X <integer:0:1e200>", "2^53"},
      {"X <boolean:1:2>", "no range"},
      {"X numeric", "<type>"},
      {"X <numeric", "<type>"},
      {"X <frequency>", "not a type"},
      {"X <ON|off>", "not a type"},
      {"X [<boolean>], <boolean>", "cannot follow"},
  };
  for (const auto& c : cases) {
    // A new string for each row, so text from an earlier refusal cannot satisfy this one.
    QString why;
    EXPECT_EQ(ParseCommandPattern(c.pattern, &why).has_value(), c.problem == nullptr) << c.pattern;
    if (c.problem != nullptr) {
      // A fragment is enough, so the wording around it can change without breaking the table.
      EXPECT_TRUE(why.contains(QString::fromLatin1(c.problem)))
          << c.pattern << ": " << why.toStdString();
    }
  }
}

}  // namespace
}  // namespace corvload::scpi
