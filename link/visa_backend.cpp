#include "link/visa_backend.h"

#include <QtGlobal>

#include "link/simulated_visa.h"
#include "link/system_visa.h"

namespace corvload {

VisaBackend MakeVisaBackend(const QString& choice) {
  const QString suffix = QStringLiteral("@sim");
  if (choice == suffix) {
    return {std::make_unique<SimulatedVisa>(), true, QStringLiteral("built-in simulated bus")};
  }
  if (choice.endsWith(suffix)) {
    const QString file = choice.chopped(suffix.size());
    QString error;
    if (auto bus = SimulatedVisa::LoadBus(file, &error)) {
      return {std::make_unique<SimulatedVisa>(std::move(*bus)), true, "simulated bus " + file};
    }
    return {SimulatedVisa::Broken(), true, "simulated bus not usable: " + error};
  }
  auto system = choice.isEmpty() || choice == QStringLiteral("@ivi")
                    ? std::make_unique<SystemVisa>()
                    : std::make_unique<SystemVisa>(QStringList{choice});
  const QString description = system->Description();
  return {std::move(system), false, description};
}

VisaBackend MakeVisaBackendFromEnvironment() {
  return MakeVisaBackend(qEnvironmentVariable(kVisaLibraryVariable));
}

}  // namespace corvload
