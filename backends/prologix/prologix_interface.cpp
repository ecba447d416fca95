/*
 * Turns the text for a Prologix adapter into an interface choice and back, and makes the matching
 * backend. A choice holds either a host with a port or a serial path, and the later functions tell
 * the two apart by whether the host is empty.
 */
#include "backends/prologix/prologix_interface.h"

#include "backends/prologix/prologix_visa.h"
#include "common/host_text.h"

namespace corvload {

namespace {

constexpr char kPrefix[] = "prologix:";
const QString kScheme = QString::fromLatin1(kPrefix);

std::optional<InterfaceChoice> Parse(const QString& text, QString* why) {
  const QString rest = text.mid(kScheme.size());
  InterfaceChoice choice;
  choice.backend = QLatin1String(kPrologixEntry.id);
  // Two slashes mean the LAN; "prologix:/dev/ttyUSB0" has only one and is taken as a serial path.
  if (rest.startsWith(QStringLiteral("//"))) {
    // Set beforehand, so it stands when the text names no port.
    choice.port = kPrologixDefaultPort;
    if (!ParseHostPort(rest.mid(2), &choice.host, &choice.port, why)) return std::nullopt;
    return choice;
  }
  if (rest.isEmpty() || rest.trimmed() != rest) {
    *why = QStringLiteral(
        "expected prologix:SERIALPORT (prologix:/dev/ttyUSB0) or prologix://HOST[:PORT]");
    return std::nullopt;
  }
  choice.path = rest;
  return choice;
}

// The serial device, or the host with its port when that is not the usual one.
QString Where(const InterfaceChoice& choice) {
  return PrologixOverLan(choice) ? HostPortText(choice.host, choice.port, kPrologixDefaultPort)
                                 : choice.path;
}

QString Format(const InterfaceChoice& choice) {
  // The slashes are put back so that Parse reads the result as a LAN address again.
  return kScheme + (PrologixOverLan(choice) ? QStringLiteral("//") : QString()) + Where(choice);
}

QString Caption(const InterfaceChoice& choice) {
  return QStringLiteral("Prologix adapter ") + Where(choice);
}

VisaBackend Make(const InterfaceChoice& choice) {
  auto visa = PrologixOverLan(choice) ? MakePrologixTcpVisa(choice.host, choice.port)
                                      : MakePrologixSerialVisa(choice.path);
  // Read before the move below empties visa.
  const QString description = visa->Description();
  return {std::move(visa), false, description, Caption(choice), {}};
}

}  // namespace

const BackendEntry kPrologixEntry{"prologix", kPrefix, nullptr, Parse, Format, Caption, Make};

bool PrologixOverLan(const InterfaceChoice& choice) { return !choice.host.isEmpty(); }

}  // namespace corvload
