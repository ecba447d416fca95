#pragma once
// The installed VISA library as an interface string: "" or "@ivi" for the one found on the
// system, or the path of a VISA shared library (which the registry gives any text no backend
// claims and no refusal catches).
#include "visa/backend_entry.h"

namespace corvload {

extern const BackendEntry kVisaLibraryEntry;

}  // namespace corvload
