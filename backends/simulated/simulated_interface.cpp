/*
 * Turns an interface string ending in "@sim" into a simulated bus and back into text. The path in
 * the choice decides everything: empty means the built-in bus, otherwise it names the file to
 * load.
 */
#include "backends/simulated/simulated_interface.h"

#include "backends/simulated/simulated_visa.h"

namespace corvload {

namespace {

const QString kSim = QStringLiteral("@sim");

bool Claims(const QString& text) { return text.endsWith(kSim); }

// The text must be one that Claims accepts, as the last four characters are cut unchecked:
// "lab.json@sim" gives "lab.json", "@sim" an empty path.
std::optional<InterfaceChoice> Parse(const QString& text, QString*) {
  InterfaceChoice choice;
  choice.backend = QLatin1String(kSimulatedEntry.id);
  choice.path = text.chopped(kSim.size());
  return choice;
}

QString Format(const InterfaceChoice& choice) { return choice.path + kSim; }

QString Caption(const InterfaceChoice& choice) {
  return choice.path.isEmpty() ? QStringLiteral("built-in simulated bus")
                               : QStringLiteral("simulated bus ") + choice.path;
}

VisaBackend Make(const InterfaceChoice& choice) {
  const QString caption = Caption(choice);
  if (choice.path.isEmpty()) return {std::make_unique<SimulatedVisa>(), true, caption, caption, {}};
  QString error;
  if (auto bus = SimulatedVisa::LoadBus(choice.path, &error)) {
    return {std::make_unique<SimulatedVisa>(std::move(*bus)), true, caption, caption, {}};
  }
  // A file that does not load still gives a backend, one that reports itself unusable, with the
  // reason beside it.
  const QString why = "simulated bus not usable: " + error;
  return {SimulatedVisa::Broken(), true, why, caption, why};
}

}  // namespace

const BackendEntry kSimulatedEntry{"sim", nullptr, Claims, Parse, Format, Caption, Make};

}  // namespace corvload
