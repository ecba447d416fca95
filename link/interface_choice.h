#pragma once
// What board GPIB0 is, as an interface string names it (each form is read by the backend that
// claims it, see link/backend_registry.h):
//   "" or "@ivi"                     the installed VISA library
//   "@sim"                           the built-in simulated bus
//   "FILE@sim"                       a simulated bus described by the JSON file FILE
//   "vxi11://HOST[:PORT]/gpib0"      a LAN/GPIB gateway (VXI-11); GPIB0::N::INSTR is "gpib0,N"
//   "vxi11://HOST[:PORT]/inst0"      an LXI instrument (VXI-11); the GPIB address selects nothing
//   "prologix:DEVICE"                a Prologix-style adapter on a serial port
//   "prologix://HOST[:PORT]"         a Prologix-style adapter on the LAN (port 1234 by default)
//   "linux-gpib:N"                   board N of the linux-gpib driver
//   anything else                    the path of a VISA shared library
// A string that starts like one of the forms above but does not follow it is refused: it is
// never taken for a library path or anything else; so are VISA resource strings ("GPIB0::7::INSTR",
// "TCPIP::host::gpib0,7::INSTR", "ASRL…") and "sim" without its "@", whose reason names the form
// to use instead.
#include <QString>
#include <optional>

#include "visa/backend_entry.h"

namespace corvload {

// Nothing, and the reason in `error`, for a string that cannot be used.
std::optional<InterfaceChoice> ParseInterfaceChoice(const QString& text, QString* error);

// The interface string again, in its usual spelling.
QString InterfaceString(const InterfaceChoice& choice);

// What the operator reads in the window's caption: empty for a VISA library, otherwise what
// board GPIB0 is ("LAN/GPIB gateway 10.0.0.5").
QString InterfaceCaption(const InterfaceChoice& choice);

}  // namespace corvload
