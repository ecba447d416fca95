#pragma once
// VXI-11 as an interface string: "vxi11://HOST[:PORT]/gpib0" for a LAN/GPIB gateway (its
// GPIB0::N::INSTR is "gpib0,N"), "vxi11://HOST[:PORT]/inst0" for an LXI instrument, which the
// GPIB address does not select. No port: found through the port mapper.
#include "visa/backend_entry.h"

namespace corvload {

extern const BackendEntry kVxi11Entry;

// Whether the device name is an instrument's own ("inst0") rather than a gateway's interface.
bool NamesSingleInstrument(const InterfaceChoice& choice);

}  // namespace corvload
