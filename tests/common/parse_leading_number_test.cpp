/*
 * Checks three conversions from text with tables of cases: reading the number at the start of a
 * text, building a GPIB resource string from an address, and turning a text into a timeout. Text
 * without a number counts as 0 in all three, so that alone is not reported as an error. Separate
 * tests cover numbers beyond the range of a double and buffers padded with NULs.
 */
#include "common/parse_leading_number.h"

#include <gtest/gtest.h>

#include <cmath>

#include "link/instrument_link.h"

namespace corvload {
namespace {

struct NumberCase {
  const char* text;
  double expected;
};

class ParseLeadingNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseLeadingNumberTest, ReadsTheLeadingNumber) {
  // The comparison allows a few units in the last place, as 3D-2 against 0.03 may need.
  EXPECT_DOUBLE_EQ(ParseLeadingNumber(QByteArray(GetParam().text)), GetParam().expected)
      << GetParam().text;
}

// Blanks, tabs and line feeds are skipped even between digits, so "1 2 3" is 123, but a carriage
// return ends the number, so "7\r8" is 7. D is an exponent letter like E, and an exponent letter
// without digits is ignored. The longest exponents do not fit in 64 bits and must still give
// infinity or zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseLeadingNumberTest,
    ::testing::Values(
        NumberCase{"0,\"No error\"", 0}, NumberCase{"+0,\"No error\"\n", 0},
        NumberCase{"-113,\"Undefined header\"", -113}, NumberCase{"10000", 10000},
        NumberCase{"", 0}, NumberCase{"abc", 0}, NumberCase{"07", 7}, NumberCase{"  7  ", 7},
        NumberCase{"1 2 3", 123}, NumberCase{"- 4\t2", -42}, NumberCase{"1\n0", 10},
        NumberCase{"2.5", 2.5}, NumberCase{".5x", 0.5}, NumberCase{"3e9", 3e9},
        NumberCase{"3E2", 300}, NumberCase{"3d2", 300}, NumberCase{"3D-2", 0.03},
        NumberCase{"1.5.5", 1.5}, NumberCase{"12e", 12}, NumberCase{"-", 0}, NumberCase{"+.", 0},
        NumberCase{"5\"x\"", 5}, NumberCase{"1e400", HUGE_VAL}, NumberCase{"7\r8", 7},
        NumberCase{"-1e400", -HUGE_VAL}, NumberCase{"1e-400", 0}, NumberCase{"0.000000001e-320", 0},
        NumberCase{"1000e-330", 0}, NumberCase{"0.001e312", HUGE_VAL},
        NumberCase{"1e99999999999999999999", HUGE_VAL}, NumberCase{"1e-99999999999999999999", 0}));

// A number below the smallest double is zero however it is written, with or without an
// exponent, and one above the largest is infinite.
TEST(ParseLeadingNumber, TellsTinyFromHugeByTheDigitsToo) {
  const QByteArray zeros(400, '0');
  EXPECT_EQ(ParseLeadingNumber("0." + zeros + "1"), 0.0);
  // The result may be a negative zero, which compares equal to 0.0.
  EXPECT_EQ(ParseLeadingNumber("-0." + zeros + "1"), 0.0);
  // The 1 stands at 1e-401, so e50 lifts it only to 1e-351, still zero, while e800 on the next
  // line gives 1e399, which is infinite.
  EXPECT_EQ(ParseLeadingNumber("0." + zeros + "1e50"), 0.0);
  EXPECT_EQ(ParseLeadingNumber("0." + zeros + "1e800"), HUGE_VAL);
  EXPECT_EQ(ParseLeadingNumber("1" + zeros), HUGE_VAL);
  EXPECT_EQ(ParseLeadingNumber("-" + zeros + "1" + zeros), -HUGE_VAL);
  EXPECT_EQ(ParseLeadingNumber("1" + zeros + "e-800"), 0.0);
}

TEST(ParseLeadingNumber, StopsAtNulSoTheRestOfTheBufferIsIgnored) {
  QByteArray buffer(1024, '\0');
  buffer.replace(0, 3, "-42");
  // If NULs were skipped as blanks are, this digit would turn the result into -429.
  buffer[10] = '9';
  EXPECT_DOUBLE_EQ(ParseLeadingNumber(buffer), -42);
  EXPECT_DOUBLE_EQ(ParseLeadingNumber(QByteArray(1024, '\0')), 0);
  EXPECT_DOUBLE_EQ(ParseLeadingNumber(QByteArray(1024, ' ')), 0);
}

struct ResourceCase {
  const char* address;
  const char* resource;
};

class ResourceNameTest : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(ResourceNameTest, BuildsTheGpibResourceString) {
  EXPECT_EQ(ResourceNameFor(GetParam().address), QByteArray(GetParam().resource));
}

INSTANTIATE_TEST_SUITE_P(Addresses, ResourceNameTest,
                         ::testing::Values(ResourceCase{"7", "GPIB0::7::INSTR"},
                                           ResourceCase{"07", "GPIB0::7::INSTR"},
                                           ResourceCase{" 7 ", "GPIB0::7::INSTR"},
                                           ResourceCase{"", "GPIB0::0::INSTR"},
                                           ResourceCase{"abc", "GPIB0::0::INSTR"},
                                           ResourceCase{"30", "GPIB0::30::INSTR"},
                                           ResourceCase{"7.5", "GPIB0::7.5::INSTR"},
                                           ResourceCase{"-3", "GPIB0::-3::INSTR"}));

struct TimeoutCase {
  const char* text;
  // Empty means refused, which differs from 0, the value for text without a number.
  std::optional<std::int32_t> value;
};

class TimeoutValueTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeoutValueTest, RoundsHalvesToEvenAndRefusesNegativesAndOverflow) {
  EXPECT_EQ(TimeoutValueFor(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TimeoutValueTest,
    ::testing::Values(TimeoutCase{"10000", 10000}, TimeoutCase{"2.5", 2}, TimeoutCase{"3.5", 4},
                      TimeoutCase{"2.6", 3}, TimeoutCase{"-2.5", std::nullopt},
                      TimeoutCase{"abc", 0}, TimeoutCase{"", 0},
                      TimeoutCase{"2147483647", 2147483647}, TimeoutCase{"-0.4", 0},
                      TimeoutCase{"-1", std::nullopt}, TimeoutCase{"-2147483648", std::nullopt},
                      TimeoutCase{"2147483647.5", std::nullopt}, TimeoutCase{"3e9", std::nullopt},
                      TimeoutCase{"1e400", std::nullopt}));

}  // namespace
}  // namespace corvload
