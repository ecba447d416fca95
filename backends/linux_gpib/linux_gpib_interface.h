#pragma once
// A linux-gpib board as an interface string: "linux-gpib:N", N the board index from 0 to 15.
#include "visa/backend_entry.h"

namespace corvload {

extern const BackendEntry kLinuxGpibEntry;

}  // namespace corvload
