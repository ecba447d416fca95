// GPIB resource names against a reader that walks the characters by hand.
#include <string>

#include "fuzz/fuzz_support.h"
#include "visa/gpib_resource.h"

namespace corvload {
namespace {

struct Expected {
  ViStatus status;
  int address;
};

// "GPIB[board]::address::INSTR", any case; the board must be 0 (any number of zeros or none)
// and the address from 0 to 30, leading zeros allowed.
Expected Reference(const std::string& name) {
  const Expected invalid{VI_ERROR_INV_RSRC_NAME, 0};
  std::string upper;
  for (const char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  if (upper.rfind("GPIB", 0) != 0) return invalid;
  std::size_t i = 4;
  bool otherBoard = false;
  while (i < upper.size() && upper[i] >= '0' && upper[i] <= '9') otherBoard |= upper[i++] != '0';
  if (upper.compare(i, 2, "::") != 0) return invalid;
  i += 2;
  const std::size_t digitsFrom = i;
  long long address = 0;
  while (i < upper.size() && upper[i] >= '0' && upper[i] <= '9') {
    if (address <= 30) address = address * 10 + (upper[i] - '0');
    ++i;
  }
  if (i == digitsFrom || upper.substr(i) != "::INSTR") return invalid;
  if (otherBoard) return {VI_ERROR_RSRC_NFOUND, 0};
  if (address > 30) return invalid;
  return {VI_SUCCESS, static_cast<int>(address)};
}

}  // namespace
}  // namespace corvload

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvload::fuzz::Require;
  // As a C string: what follows a NUL is not part of the name.
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string cName = name.c_str();
  int address = -1;
  const corvload::ViStatus status = corvload::ParseGpibInstrument(cName.c_str(), &address);
  const corvload::Expected expected = corvload::Reference(cName);
  Require(status == expected.status, "the status is the reference's");
  if (status == corvload::VI_SUCCESS)
    Require(address == expected.address, "the address is the reference's");
  return 0;
}
