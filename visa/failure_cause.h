#pragma once
// Why something the operator asked for failed, as far as the program can tell: what was being
// done, on which resource or file, through which interface, the VISA status, and the cause
// below VISA when the interface knows it. The boxes keep their own words and show this as their
// details; corvload-run prints its cause after the box's words; Identify shows it too.
#include <QString>
#include <optional>

#include "visa/visa.h"

namespace corvload {

// What board GPIB0 is, as the failure's details name it.
struct InterfaceDetails {
  QString text;         // the interface string ("vxi11://10.0.0.5:1024/gpib0"), empty: installed
  QString description;  // what it is ("LAN/GPIB gateway 10.0.0.5:1024", the VISA library's file)
  QString hint;         // what to do next, when the program has advice (a first start)
};

struct FailureCause {
  QString action;    // "opening GPIB0::7::INSTR"
  QString resource;  // "GPIB0::7::INSTR", or a file's full path
  InterfaceDetails interface;
  std::optional<ViStatus> status;
  QString statusDescription;  // the VISA library's own words for the status
  QString cause;              // below VISA, or why a setting or a file was refused

  bool empty() const { return action.isEmpty() && cause.isEmpty() && !status; }
};

}  // namespace corvload
