/*
 * Declares the network form of the adapter link, with the same blocking calls and LinkResult
 * answers as any other Transport.
 */
#pragma once
// A Prologix-style GPIB-ETHERNET adapter: one TCP connection to its port (1234).
#include <QTcpSocket>

#include "backends/prologix/prologix_transport.h"

namespace corvload::prologix {

class TcpTransport : public Transport {
 public:
  TcpTransport(QString host, quint16 port);

  LinkResult Open(std::chrono::milliseconds timeout) override;
  void Close() override;
  LinkResult Write(const QByteArray& bytes, std::chrono::milliseconds timeout) override;
  LinkResult Read(QByteArray* received, std::chrono::milliseconds timeout) override;
  QString Describe() const override;
  QString LastError() const override { return lastError_; }

 private:
  // Builds the error text from the socket's current error, so call it before anything resets the
  // socket.
  LinkResult Failure();

  QString host_;
  quint16 port_;
  QTcpSocket socket_;
  // Connection failures and lost links set this; a time-out in Write or Read does not.
  QString lastError_;
};

}  // namespace corvload::prologix
