/*
 * Picks the interface string with the highest precedence, parses it and builds the VISA backend it
 * names. MakeVisaBackendFromEnvironment runs that whole path; the string overload parses, and the
 * choice overload looks the backend up and makes it. Text that does not parse and a backend absent
 * from the build both end in UnavailableBackend, so the caller gets a VisaBackend in those cases
 * too. DescribeInterface works separately, from the source and a finished backend.
 */
#include "link/visa_backend.h"

#include <QtGlobal>

#include "backends/visa_library/system_visa.h"
#include "link/backend_registry.h"

namespace corvload {

InterfaceSource ResolveInterface(const QString& commandLine, const QString& environment,
                                 const QString& setting) {
  if (!commandLine.isEmpty()) return {commandLine, InterfaceOrigin::CommandLine};
  if (!environment.isEmpty()) return {environment, InterfaceOrigin::Environment};
  if (!setting.isEmpty()) return {setting, InterfaceOrigin::Setting};
  // Empty text with the Default origin, from InterfaceSource's initializer; MakeVisaBackend still
  // parses the empty text like any other.
  return {};
}

VisaBackend MakeVisaBackend(const QString& interfaceString) {
  QString error;
  const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(interfaceString, &error);
  if (!choice) return UnavailableBackend(error, QStringLiteral("interface not usable"));
  return MakeVisaBackend(*choice);
}

VisaBackend MakeVisaBackend(const InterfaceChoice& choice) {
  const BackendEntry* entry = BackendFor(choice);
  if (entry == nullptr) {
    return UnavailableBackend(QStringLiteral("no backend \"%1\" in this build").arg(choice.backend),
                              QString());
  }
  return entry->make(choice);
}

const char kFirstStartHint[] =
    "No interface has been chosen and no VISA library is installed: choose Communication > "
    "Interface…, or \"Simulated instrument\" to try Corvload without hardware.";

InterfaceDetails DescribeInterface(const InterfaceSource& source, const VisaBackend& backend) {
  InterfaceDetails details;
  const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(source.text, nullptr);
  details.text = choice ? InterfaceString(*choice) : source.text;
  details.description = backend.caption.isEmpty() ? backend.description : backend.caption;
  const auto* system = dynamic_cast<const SystemVisa*>(backend.visa.get());
  // All three must hold: an explicitly chosen interface gets no hint, and for a backend other than
  // SystemVisa the cast gives null.
  if (source.origin == InterfaceOrigin::Default && system != nullptr && !system->IsLoaded()) {
    details.hint = QString::fromUtf8(kFirstStartHint);
  }
  return details;
}

VisaBackend MakeVisaBackendFromEnvironment(const QString& commandLine, const QString& setting) {
  return MakeVisaBackend(
      ResolveInterface(commandLine, qEnvironmentVariable(kVisaLibraryVariable), setting).text);
}

}  // namespace corvload
