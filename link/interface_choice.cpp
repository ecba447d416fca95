#include "link/interface_choice.h"
#include "common/host_text.h"

#include <QRegularExpression>

namespace corvload {

namespace {

using Kind = InterfaceChoice::Kind;

const QString kSim = QStringLiteral("@sim");
const QString kVxi11 = QStringLiteral("vxi11:");
const QString kPrologix = QStringLiteral("prologix:");
const QString kLinuxGpib = QStringLiteral("linux-gpib:");

bool StartsWith(const QString& text, const QString& prefix) {
  return text.startsWith(prefix, Qt::CaseInsensitive);
}

// HOST[:PORT] where HOST is a name, an IPv4 address or a bracketed IPv6 address. A port of 0
// is refused: it means "none given" inside the program. Brackets hold an address with a colon
// only: "[.]" would be written back as ".", which is no host.
bool ParseHostPort(const QString& text, QString* host, quint16* port, QString* why) {
  static const QRegularExpression form(QStringLiteral(
      R"(^(\[[0-9A-Fa-f.]*:[0-9A-Fa-f:.]*\]|[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)(:(\d+))?$)"));
  const QRegularExpressionMatch m = form.match(text);
  if (text.isEmpty()) {
    *why = QStringLiteral("no host given");
    return false;
  }
  if (!m.hasMatch()) {
    *why = QStringLiteral("\"%1\" is not HOST or HOST:PORT").arg(text);
    return false;
  }
  *host = m.captured(1);
  if (host->startsWith('[')) *host = host->mid(1, host->size() - 2);
  if (m.hasCaptured(4)) {
    bool ok = false;
    const uint value = m.captured(4).toUInt(&ok);
    if (!ok || value == 0 || value > 65535) {
      *why = QStringLiteral("port %1 is not from 1 to 65535").arg(m.captured(4));
      return false;
    }
    *port = static_cast<quint16>(value);
  }
  return true;
}

std::optional<InterfaceChoice> ParseVxi11(const QString& text, QString* why) {
  const QString rest = text.mid(kVxi11.size());
  if (!rest.startsWith(QStringLiteral("//"))) {
    *why = QStringLiteral("expected vxi11://HOST[:PORT]/gpib0 or vxi11://HOST[:PORT]/inst0");
    return std::nullopt;
  }
  const QString authorityAndPath = rest.mid(2);
  const qsizetype slash = authorityAndPath.indexOf('/');
  if (slash < 0) {
    *why = QStringLiteral(
        "no interface name: end with /gpib0 for a LAN/GPIB gateway or /inst0 for an LXI "
        "instrument");
    return std::nullopt;
  }
  InterfaceChoice choice;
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
  choice.kind = StartsWith(choice.deviceName, QStringLiteral("inst")) ? Kind::Vxi11Instrument
                                                                      : Kind::Vxi11Gateway;
  return choice;
}

std::optional<InterfaceChoice> ParsePrologix(const QString& text, QString* why) {
  const QString rest = text.mid(kPrologix.size());
  InterfaceChoice choice;
  if (rest.startsWith(QStringLiteral("//"))) {
    choice.kind = Kind::PrologixTcp;
    choice.port = kPrologixDefaultPort;
    if (!ParseHostPort(rest.mid(2), &choice.host, &choice.port, why)) return std::nullopt;
    return choice;
  }
  if (rest.isEmpty() || rest.trimmed() != rest) {
    *why = QStringLiteral(
        "expected prologix:SERIALPORT (prologix:/dev/ttyUSB0) or prologix://HOST[:PORT]");
    return std::nullopt;
  }
  choice.kind = Kind::PrologixSerial;
  choice.path = rest;
  return choice;
}

std::optional<InterfaceChoice> ParseLinuxGpib(const QString& text, QString* why) {
  const QString rest = text.mid(kLinuxGpib.size());
  static const QRegularExpression digits(QStringLiteral("^\\d{1,2}$"));
  const int board = rest.toInt();
  if (!digits.match(rest).hasMatch() || board > 15) {
    *why = QStringLiteral("expected linux-gpib:N with a board index N from 0 to 15");
    return std::nullopt;
  }
  InterfaceChoice choice;
  choice.kind = Kind::LinuxGpib;
  choice.board = board;
  return choice;
}

// Why a VISA resource string, or "sim" without its "@", is no interface string, with the form
// that reaches the same thing; empty for any other text. Such a text would otherwise be taken
// for the path of a VISA library that does not exist.
QString MistakenForm(const QString& text) {
  const auto match = [&text](const char* pattern) {
    const QRegularExpression form(QString::fromLatin1(pattern),
                                  QRegularExpression::CaseInsensitiveOption);
    return form.match(text);
  };
  const QString resource = QStringLiteral("a VISA resource string, not an interface string; ");
  if (text.compare(QStringLiteral("sim"), Qt::CaseInsensitive) == 0) {
    return QStringLiteral("use @sim for the built-in simulated bus");
  }
  if (auto m = match(R"(^TCPIP\d*::([^:]+)::(gpib\d+),(\d+)(::INSTR)?$)"); m.hasMatch()) {
    return resource + "use vxi11://" + m.captured(1) + '/' + m.captured(2).toLower() +
           " and address " + m.captured(3);
  }
  if (auto m = match(R"(^TCPIP\d*::([^:]+)::(inst\d+)(::INSTR)?$)"); m.hasMatch()) {
    return resource + "use vxi11://" + m.captured(1) + '/' + m.captured(2).toLower();
  }
  if (auto m = match(R"(^TCPIP\d*::([^:]+)(::.*)?$)"); m.hasMatch()) {
    return resource + "use vxi11://" + m.captured(1) + "/gpib0 for a LAN/GPIB gateway or vxi11://" +
           m.captured(1) + "/inst0 for an LXI instrument";
  }
  if (auto m = match(R"(^GPIB(\d*)::(\d+)(::\d+)?(::INSTR)?$)"); m.hasMatch()) {
    const QString address = " and address " + m.captured(2);
    const QString board = m.captured(1).isEmpty() ? QStringLiteral("0") : m.captured(1);
    return resource + (board == QStringLiteral("0")
                           ? "use @ivi (the installed VISA)" + address
                           : "use linux-gpib:" + board + address + " for that linux-gpib board");
  }
  if (auto m = match(R"(^ASRL(.*?)(::INSTR)?$)"); m.hasMatch()) {
    const QString port = m.captured(1);
    return resource + "use prologix:" +
           (port.startsWith('/') || port.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)
                ? port
                : QStringLiteral("SERIALPORT (prologix:/dev/ttyUSB0)")) +
           " for a Prologix adapter on a serial port";
  }
  return {};
}

}  // namespace

std::optional<InterfaceChoice> ParseInterfaceChoice(const QString& text, QString* error) {
  QString why;
  std::optional<InterfaceChoice> choice;
  if (text.isEmpty() || text == QStringLiteral("@ivi")) {
    choice = InterfaceChoice{};
  } else if (text == kSim) {
    choice = InterfaceChoice{};
    choice->kind = Kind::SimulatedBus;
  } else if (text.endsWith(kSim)) {
    choice = InterfaceChoice{};
    choice->kind = Kind::SimulatedBusFile;
    choice->path = text.chopped(kSim.size());
  } else if (StartsWith(text, kVxi11)) {
    choice = ParseVxi11(text, &why);
  } else if (StartsWith(text, kPrologix)) {
    choice = ParsePrologix(text, &why);
  } else if (StartsWith(text, kLinuxGpib)) {
    choice = ParseLinuxGpib(text, &why);
  } else if (text.startsWith('@')) {
    why = QStringLiteral("unknown keyword; use @ivi or @sim");
  } else if (text.contains(QStringLiteral("://"))) {
    why = QStringLiteral("unknown scheme; use vxi11:// or prologix://");
  } else if (text.trimmed() != text) {
    why = QStringLiteral("leading or trailing blanks");
  } else if (const QString mistaken = MistakenForm(text); !mistaken.isEmpty()) {
    why = mistaken;
  } else {
    choice = InterfaceChoice{};
    choice->kind = Kind::VisaLibrary;
    choice->path = text;
  }
  if (!choice && error != nullptr) {
    *error = QStringLiteral("Interface \"%1\" cannot be used: %2").arg(text, why);
  }
  return choice;
}

namespace {

QString HostPort(const InterfaceChoice& c, quint16 omittedPort) {
  return c.port == omittedPort ? BracketedHost(c.host) : HostWithPort(c.host, c.port);
}

}  // namespace

QString InterfaceString(const InterfaceChoice& c) {
  switch (c.kind) {
    case Kind::InstalledVisa:
      return QStringLiteral("@ivi");
    case Kind::VisaLibrary:
      return c.path;
    case Kind::SimulatedBus:
      return kSim;
    case Kind::SimulatedBusFile:
      return c.path + kSim;
    case Kind::Vxi11Gateway:
    case Kind::Vxi11Instrument:
      return QStringLiteral("vxi11://") + HostPort(c, 0) + '/' + c.deviceName;
    case Kind::PrologixSerial:
      return kPrologix + c.path;
    case Kind::PrologixTcp:
      return kPrologix + QStringLiteral("//") + HostPort(c, kPrologixDefaultPort);
    case Kind::LinuxGpib:
      return kLinuxGpib + QString::number(c.board);
  }
  return {};
}

QString InterfaceCaption(const InterfaceChoice& c) {
  switch (c.kind) {
    case Kind::InstalledVisa:
    case Kind::VisaLibrary:
      return {};
    case Kind::SimulatedBus:
      return QStringLiteral("built-in simulated bus");
    case Kind::SimulatedBusFile:
      return QStringLiteral("simulated bus ") + c.path;
    case Kind::Vxi11Gateway:
      return QStringLiteral("LAN/GPIB gateway ") + HostPort(c, 0) +
             (c.deviceName == QStringLiteral("gpib0") ? QString() : " (" + c.deviceName + ')');
    case Kind::Vxi11Instrument:
      return QStringLiteral("LXI instrument ") + HostPort(c, 0) +
             QStringLiteral(" (address ignored)");
    case Kind::PrologixSerial:
      return QStringLiteral("Prologix adapter ") + c.path;
    case Kind::PrologixTcp:
      return QStringLiteral("Prologix adapter ") + HostPort(c, kPrologixDefaultPort);
    case Kind::LinuxGpib:
      return QStringLiteral("linux-gpib board ") + QString::number(c.board);
  }
  return {};
}

}  // namespace corvload
