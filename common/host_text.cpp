#include "common/host_text.h"

namespace corvload {

QString BracketedHost(const QString& host) {
  if (!host.contains(u':') || host.startsWith(u'[')) return host;
  return u'[' + host + u']';
}

QString HostWithPort(const QString& host, quint16 port) {
  return BracketedHost(host) + u':' + QString::number(port);
}

}  // namespace corvload
