/*
 * Turns interface text into a choice and a choice into a SystemVisa. Empty text and "@ivi" both
 * leave the path empty, which selects the default search; other text becomes the path and the
 * single candidate.
 */
#include "backends/visa_library/visa_library_interface.h"

#include "backends/visa_library/system_visa.h"

namespace corvload {

namespace {

const QString kInstalled = QStringLiteral("@ivi");

bool Claims(const QString& text) { return text.isEmpty() || text == kInstalled; }

std::optional<InterfaceChoice> Parse(const QString& text, QString*) {
  InterfaceChoice choice;
  choice.backend = QLatin1String(kVisaLibraryEntry.id);
  if (!Claims(text)) choice.path = text;
  return choice;
}

// Empty text does not survive a round trip: it comes back as "@ivi".
QString Format(const InterfaceChoice& choice) {
  return choice.path.isEmpty() ? kInstalled : choice.path;
}

QString Caption(const InterfaceChoice&) { return {}; }

VisaBackend Make(const InterfaceChoice& choice) {
  auto system = choice.path.isEmpty() ? std::make_unique<SystemVisa>()
                                      : std::make_unique<SystemVisa>(QStringList{choice.path});
  // Taken before the move below, which empties the pointer.
  const QString description = system->Description();
  return {std::move(system), false, description, {}, {}};
}

}  // namespace

const BackendEntry kVisaLibraryEntry{"visa", nullptr, Claims, Parse, Format, Caption, Make};

}  // namespace corvload
