#pragma once
// Which VISA the program talks to, named by an interface string (see link/interface_choice.h).
// The string comes from the first of: the command line, the CORVLOAD_VISA_LIBRARY variable,
// the per-user setting, and otherwise the installed VISA library. A string that cannot be used
// gives a backend that fails every session: there is no silent fallback to anything else.
#include <QString>
#include <memory>

#include "link/interface_choice.h"
#include "visa/backend_entry.h"
#include "visa/failure_cause.h"

namespace corvload {

inline constexpr char kVisaLibraryVariable[] = "CORVLOAD_VISA_LIBRARY";

// Where the interface string came from.
enum class InterfaceOrigin { CommandLine, Environment, Setting, Default };

struct InterfaceSource {
  QString text;
  InterfaceOrigin origin = InterfaceOrigin::Default;
};

// First match wins; an empty string counts as not given.
InterfaceSource ResolveInterface(const QString& commandLine, const QString& environment,
                                 const QString& setting);

VisaBackend MakeVisaBackend(const QString& interfaceString);
VisaBackend MakeVisaBackend(const InterfaceChoice& choice);
// On a first start (no interface chosen anywhere) without a VISA library: what to do instead.
extern const char kFirstStartHint[];
// What board GPIB0 is, for the details of the failure boxes: the interface string as the
// program spells it, what it is, and the first-start hint when nobody chose an interface and no
// VISA library was found.
InterfaceDetails DescribeInterface(const InterfaceSource& source, const VisaBackend& backend);

// The command line and the setting as the caller read them; the variable is read here.
VisaBackend MakeVisaBackendFromEnvironment(const QString& commandLine = {},
                                           const QString& setting = {});

}  // namespace corvload
