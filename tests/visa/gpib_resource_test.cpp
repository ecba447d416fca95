/*
 * Runs a table of resource names through ParseGpibInstrument and checks the status and, on
 * success, the address. Malformed names and addresses above 30 are invalid names, while a
 * well-formed name on another board is a resource not found.
 */
#include "visa/gpib_resource.h"

#include <gtest/gtest.h>

namespace corvload {
namespace {

struct ResourceCase {
  const char* name;
  ViStatus status;
  int address;  // when opened
};

// The large numbers are picked for how they would wrap: 4294967303 is 2^32 + 7 and would pass as
// address 7, and 18446744073709551616 is 2^64 and would pass as board 0.
TEST(GpibResourceTest, ReadsTheAddressOfBoardZero) {
  const ResourceCase cases[] = {
      {"GPIB0::7::INSTR", VI_SUCCESS, 7},
      {"GPIB::7::INSTR", VI_SUCCESS, 7},
      {"gpib0::30::instr", VI_SUCCESS, 30},
      {"GPIB00::007::INSTR", VI_SUCCESS, 7},
      {"GPIB0::0::INSTR", VI_SUCCESS, 0},
      {"GPIB0::31::INSTR", VI_ERROR_INV_RSRC_NAME, 0},
      {"GPIB0::7.5::INSTR", VI_ERROR_INV_RSRC_NAME, 0},
      {"GPIB0::-7::INSTR", VI_ERROR_INV_RSRC_NAME, 0},
      {"GPIB0::::INSTR", VI_ERROR_INV_RSRC_NAME, 0},
      {"GPIB0::7::INSTR ", VI_ERROR_INV_RSRC_NAME, 0},
      {"GPIB0::7::INSTR\n", VI_ERROR_INV_RSRC_NAME, 0},
      {"GPIB0::7::7::INSTR", VI_ERROR_INV_RSRC_NAME, 0},
      {"TCPIP::10.0.0.1::INSTR", VI_ERROR_INV_RSRC_NAME, 0},
      {"", VI_ERROR_INV_RSRC_NAME, 0},
      // Too large to convert: taken as what they are, never as a wrapped or zero value.
      {"GPIB0::4294967303::INSTR", VI_ERROR_INV_RSRC_NAME, 0},
      {"GPIB0::99999999999999999999::INSTR", VI_ERROR_INV_RSRC_NAME, 0},
      {"GPIB1::7::INSTR", VI_ERROR_RSRC_NFOUND, 0},
      {"GPIB18446744073709551616::7::INSTR", VI_ERROR_RSRC_NFOUND, 0},
  };
  for (const ResourceCase& c : cases) {
    // Not a valid address, so a success that forgets to store one is caught even where 0 is
    // expected.
    int address = -1;
    EXPECT_EQ(ParseGpibInstrument(c.name, &address), c.status) << c.name;
    if (c.status == VI_SUCCESS) {
      EXPECT_EQ(address, c.address) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvload
