#include "link/backend_registry.h"

#include "backends/linux_gpib/linux_gpib_interface.h"
#include "backends/prologix/prologix_interface.h"
#include "backends/simulated/simulated_interface.h"
#include "backends/visa_library/visa_library_interface.h"
#ifdef CORVLOAD_HAVE_VXI11
#include "backends/vxi11/vxi11_interface.h"
#endif

namespace corvload {

namespace {

// The registry: one line per backend. "FILE@sim" is the simulated bus whatever FILE holds, so
// the simulated bus is asked before the schemes.
// clang-format off
const BackendEntry* const kBackends[] = {
    &kVisaLibraryEntry,
    &kSimulatedEntry,
#ifdef CORVLOAD_HAVE_VXI11
    &kVxi11Entry,
#endif
    &kPrologixEntry,
    &kLinuxGpibEntry,
};
// clang-format on

}  // namespace

std::span<const BackendEntry* const> RegisteredBackends() { return kBackends; }

const BackendEntry& BackendForOtherText() { return kVisaLibraryEntry; }

const BackendEntry* BackendFor(const InterfaceChoice& choice) {
  for (const BackendEntry* entry : kBackends) {
    if (entry->Reads(choice)) return entry;
  }
  return nullptr;
}

}  // namespace corvload
