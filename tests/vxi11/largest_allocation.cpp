/*
 * Records the largest size asked of malloc while a LargestAllocation lives. The sanitizer's hook
 * raises one maximum shared by the whole process, so a second instance would reset the first one's
 * figure, and its end would stop the watching for both.
 */
#include "vxi11/largest_allocation.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace corvload::testing {

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

[[maybe_unused]] void OnMalloc(const volatile void*, std::size_t size) {
  if (!watching.load(std::memory_order_relaxed)) return;
  std::size_t seen = largest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so a thread gives up once another has stored as much.
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}

[[maybe_unused]] void OnFree(const volatile void*) {}

bool Install() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#else
  return false;
#endif
}

}  // namespace

bool LargestAllocation::Available() {
  // The hooks go in once and stay; without AddressSanitizer, Bytes() stays 0.
  static const bool installed = Install();
  return installed;
}

LargestAllocation::LargestAllocation() {
  largest = 0;
  watching = Available();
}

LargestAllocation::~LargestAllocation() { watching = false; }

std::size_t LargestAllocation::Bytes() const { return largest; }

}  // namespace corvload::testing
