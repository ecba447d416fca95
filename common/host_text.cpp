#include "common/host_text.h"

#include <QRegularExpression>

namespace corvload {

QString BracketedHost(const QString& host) {
  if (!host.contains(u':') || host.startsWith(u'[')) return host;
  return u'[' + host + u']';
}

QString HostWithPort(const QString& host, quint16 port) {
  return BracketedHost(host) + u':' + QString::number(port);
}

// A port of 0 is refused: it means "none given" inside the program. Brackets hold an address
// with a colon only: "[.]" would be written back as ".", which is no host.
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

QString HostPortText(const QString& host, quint16 port, quint16 omittedPort) {
  return port == omittedPort ? BracketedHost(host) : HostWithPort(host, port);
}

}  // namespace corvload
