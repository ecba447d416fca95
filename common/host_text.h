#pragma once
// Host names and addresses as the operator writes them: an IPv6 address in brackets wherever
// a port may follow, so that "[::1]:1234" reads one way only.
#include <QString>

namespace corvload {

// The host, bracketed when it is an IPv6 address (holds a colon) and not bracketed already.
QString BracketedHost(const QString& host);
// "HOST:PORT", the host bracketed as above.
QString HostWithPort(const QString& host, quint16 port);

}  // namespace corvload
