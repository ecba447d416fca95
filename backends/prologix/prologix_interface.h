#pragma once
// A Prologix-style adapter as an interface string: "prologix:DEVICE" on a serial port,
// "prologix://HOST[:PORT]" on the LAN (port 1234 when none is given).
#include "visa/backend_entry.h"

namespace corvload {

extern const BackendEntry kPrologixEntry;

inline constexpr quint16 kPrologixDefaultPort = 1234;

// Whether the adapter is reached over the LAN rather than a serial port.
bool PrologixOverLan(const InterfaceChoice& choice);

}  // namespace corvload
