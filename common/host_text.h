#pragma once
// Host names and addresses as the operator writes them: an IPv6 address in brackets wherever
// a port may follow, so that "[::1]:1234" reads one way only.
#include <QString>

namespace corvload {

// The host, bracketed when it is an IPv6 address (holds a colon) and not bracketed already.
QString BracketedHost(const QString& host);
// "HOST:PORT", the host bracketed as above.
QString HostWithPort(const QString& host, quint16 port);

// HOST[:PORT] where HOST is a name, an IPv4 address or a bracketed IPv6 address (given without
// its brackets in `host`); `port` keeps its value when none is given. False, with the reason in
// `why`, when the text is not of that form.
bool ParseHostPort(const QString& text, QString* host, quint16* port, QString* why);
// The host, with ":PORT" unless the port is `omittedPort`.
QString HostPortText(const QString& host, quint16 port, quint16 omittedPort);

}  // namespace corvload
