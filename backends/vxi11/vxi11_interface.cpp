#include "backends/vxi11/vxi11_interface.h"

#include <QRegularExpression>

#include "backends/vxi11/vxi11_visa.h"
#include "common/host_text.h"

namespace corvload {

namespace {

constexpr char kPrefix[] = "vxi11:";
const QString kScheme = QString::fromLatin1(kPrefix);

std::optional<InterfaceChoice> Parse(const QString& text, QString* why) {
  const QString rest = text.mid(kScheme.size());
  if (!rest.startsWith(QStringLiteral("//"))) {
    *why = QStringLiteral("expected vxi11://HOST[:PORT]/gpib0 or vxi11://HOST[:PORT]/inst0");
    return std::nullopt;
  }
  const QString authorityAndPath = rest.mid(2);
  // The first slash ends the authority. Further slashes fall into the device name, where the
  // pattern below rejects them, as it does an empty name.
  const qsizetype slash = authorityAndPath.indexOf('/');
  if (slash < 0) {
    *why = QStringLiteral(
        "no interface name: end with /gpib0 for a LAN/GPIB gateway or /inst0 for an LXI "
        "instrument");
    return std::nullopt;
  }
  InterfaceChoice choice;
  choice.backend = QLatin1String(kVxi11Entry.id);
  if (!ParseHostPort(authorityAndPath.left(slash), &choice.host, &choice.port, why)) {
    return std::nullopt;
  }
  choice.deviceName = authorityAndPath.mid(slash + 1);
  static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
  if (!name.match(choice.deviceName).hasMatch()) {
    *why = QStringLiteral("\"%1\" is not an interface name such as gpib0 or inst0")
               .arg(choice.deviceName);
    return std::nullopt;
  }
  return choice;
}

QString HostPort(const InterfaceChoice& choice) {
  return HostPortText(choice.host, choice.port, 0);
}

QString Format(const InterfaceChoice& choice) {
  return QStringLiteral("vxi11://") + HostPort(choice) + '/' + choice.deviceName;
}

QString Caption(const InterfaceChoice& choice) {
  if (NamesSingleInstrument(choice)) {
    return QStringLiteral("LXI instrument ") + HostPort(choice) +
           QStringLiteral(" (address ignored)");
  }
  // The usual name gpib0 is left out of the caption; a name such as gpib1 is added in brackets.
  return QStringLiteral("LAN/GPIB gateway ") + HostPort(choice) +
         (choice.deviceName == QStringLiteral("gpib0") ? QString()
                                                       : " (" + choice.deviceName + ')');
}

VisaBackend Make(const InterfaceChoice& choice) {
  vxi11::Target target;
  target.endpoint.host = choice.host;
  target.endpoint.port = choice.port;
  target.deviceName = choice.deviceName;
  target.singleInstrument = NamesSingleInstrument(choice);
  return {std::make_unique<vxi11::Vxi11Visa>(target),
          false,
          "VXI-11 " + Format(choice),
          Caption(choice),
          {}};
}

}  // namespace

const BackendEntry kVxi11Entry{"vxi11", kPrefix, nullptr, Parse, Format, Caption, Make};

// Tests just the start of the name and ignores case, so "inst0", "INST1" and "instrument" all
// count, while "gpib0" does not.
bool NamesSingleInstrument(const InterfaceChoice& choice) {
  return choice.deviceName.startsWith(QStringLiteral("inst"), Qt::CaseInsensitive);
}

}  // namespace corvload
