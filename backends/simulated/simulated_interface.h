#pragma once
// The simulated bus as an interface string: "@sim" for the built-in bus, "FILE@sim" for the bus
// the JSON file FILE describes.
#include "visa/backend_entry.h"

namespace corvload {

extern const BackendEntry kSimulatedEntry;

}  // namespace corvload
