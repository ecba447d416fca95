// A shared library that exports only some of the VISA calls.
#include <cstdint>

#if defined(_WIN32)
#define VISA_EXPORT extern "C" __declspec(dllexport)
#else
#define VISA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VISA_EXPORT std::int32_t viOpenDefaultRM(std::uint32_t* vi) {
  *vi = 1;
  return 0;
}
