#pragma once
// The largest single block the process allocates while one of these lives, seen through the
// sanitizer runtime's allocation hooks (the only portable way to see libtirpc's own calloc).
// Without the sanitizers there is no such view: Available() says so.
#include <cstddef>

namespace corvload::testing {

class LargestAllocation {
 public:
  LargestAllocation();
  ~LargestAllocation();
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  static bool Available();
  std::size_t Bytes() const;
};

}  // namespace corvload::testing
