/*
 * Declares the serial-port form of the adapter link, whose blocking calls return a LinkResult and
 * leave the wording to LastError.
 */
#pragma once
// A Prologix-style GPIB-USB adapter: a virtual serial port.
#include <QSerialPort>

#include "backends/prologix/prologix_transport.h"

namespace corvload::prologix {

class SerialTransport : public Transport {
 public:
  explicit SerialTransport(QString device);

  LinkResult Open(std::chrono::milliseconds timeout) override;
  void Close() override;
  LinkResult Write(const QByteArray& bytes, std::chrono::milliseconds timeout) override;
  LinkResult Read(QByteArray* received, std::chrono::milliseconds timeout) override;
  QString Describe() const override { return device_; }
  QString LastError() const override { return lastError_; }

 private:
  // Call right after a failed port call: it reads the port's error and then clears it.
  LinkResult Failure();

  QString device_;
  QSerialPort port_;
  // A time-out leaves this unchanged; a successful Open empties it.
  QString lastError_;
};

}  // namespace corvload::prologix
