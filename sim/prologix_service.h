#pragma once
// A simulated Prologix-style GPIB adapter served to the host: the GPIB-ETHERNET form on a TCP
// port, or the GPIB-USB form on a pseudo-terminal (Unix only) that serial clients open as they
// would the adapter's port. What the adapter does with each line is in sim/prologix_adapter.h.
#include <QHostAddress>
#include <QString>
#include <memory>

#include "sim/prologix_adapter.h"
#include "sim/sim_service.h"

namespace corvload::sim {

class BusWaits;

// The adapter served to the host. Each client's lines are handled in turn; what the adapter
// waits for on the bus (a read timeout, a reply delay) holds that client only when the bus
// counts its waits in `waits` instead of sleeping. While more than kLargestUnsent bytes of
// answers wait for a network client to read them, its further lines wait in its own socket.
class PrologixService : public SimService {
 public:
  enum class Form { Ethernet, Usb };
  static constexpr quint16 kDefaultPort = 1234;
  static constexpr qsizetype kLargestUnsent = 1 << 20;

  // `bus` must outlive the service. The Ethernet form listens on `address`:`port` (port 0 picks a
  // free one); the USB form ignores both.
  PrologixService(Visa& bus, Form form, quint16 port = kDefaultPort,
                  const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                  BusWaits* waits = nullptr);
  ~PrologixService() override;

  bool Start(QString* error) override;
  // Closing the port or the pseudo-terminal is what the host sees when the adapter is unplugged.
  void Stop() override;
  QString Describe() const override;
  QStringList Reach() const override;

  // The port listened on (Ethernet form) and the path to open (USB form), once started.
  quint16 Port() const;
  QString DevicePath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvload::sim
