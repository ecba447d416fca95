#pragma once
// One way in which corvload-sim serves its simulated instruments (a VXI-11 gateway, a raw
// SCPI socket, a Prologix-style adapter). Every service drives the same simulated bus through
// the Visa interface, so the instruments behave as they do for the built-in `@sim` choice.
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace corvload::sim {

class SimService {
 public:
  virtual ~SimService() = default;
  // Starts listening; false with the reason in `error`.
  virtual bool Start(QString* error) = 0;
  // Stops listening and releases everything (port mapper registrations included).
  virtual void Stop() = 0;
  // One line for the operator: what is served and where ("VXI-11 gateway on 127.0.0.1:40123").
  virtual QString Describe() const = 0;
  // Ready to paste, once started: the Corvload interface string, the pyvisa resource string
  // and the lxi command that reach the service, or why one cannot.
  virtual QStringList Reach() const = 0;
};

// The host a client on this machine names for a service listening on `address`.
inline QString ReachableHost(const QHostAddress& address) {
  if (address == QHostAddress(QHostAddress::Any) ||
      address == QHostAddress(QHostAddress::AnyIPv4)) {
    return QStringLiteral("127.0.0.1");
  }
  if (address == QHostAddress(QHostAddress::AnyIPv6)) return QStringLiteral("::1");
  return address.toString();
}

}  // namespace corvload::sim
