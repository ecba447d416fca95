// A shared library that exports only some of the VISA calls.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t viOpenDefaultRM(std::uint32_t* vi) {
  *vi = 1;
  return 0;
}
