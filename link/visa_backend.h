#pragma once
// Which VISA the program talks to, chosen by the CORVLOAD_VISA_LIBRARY variable:
//   unset, empty or "@ivi"  the installed VISA library
//   "@sim"                  the built-in simulated bus
//   "FILE@sim"              a simulated bus described by the JSON file FILE
//   anything else           the path of a VISA shared library
// There is no silent fallback to the simulator.
#include <QString>
#include <memory>

#include "link/visa.h"

namespace corvload {

inline constexpr char kVisaLibraryVariable[] = "CORVLOAD_VISA_LIBRARY";

struct VisaBackend {
  std::unique_ptr<Visa> visa;
  bool simulated = false;
  // What was loaded, or why it could not be; for the operator and the log on standard error.
  QString description;
};

VisaBackend MakeVisaBackend(const QString& choice);
VisaBackend MakeVisaBackendFromEnvironment();

}  // namespace corvload
