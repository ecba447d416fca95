#pragma once
// Every way of reaching board GPIB0 the program knows, as each declares itself beside its code
// (backends/*/*_interface.h). The interface string, the caption and the backend are found
// through this list; nothing else names the backends one by one.
#include <span>

#include "visa/backend_entry.h"

namespace corvload {

// In the order they are asked whether they claim an interface string.
std::span<const BackendEntry* const> RegisteredBackends();

// The backend that reads any text no backend claims and no refusal catches: a library path.
const BackendEntry& BackendForOtherText();

// The entry of the backend that reads `choice`, or nullptr for a choice no backend reads.
const BackendEntry* BackendFor(const InterfaceChoice& choice);

}  // namespace corvload
