/*
 * Moves bytes over a serial port with QSerialPort's blocking waits, so no event loop has to run.
 * Open sets the port up, then Write and Read work on it until Close; on a port that is not open
 * both return Lost at once. A wait that merely runs out is told apart from a real error by the
 * port's error code, and real errors go through Failure, which keeps the text for LastError.
 */
#include "backends/prologix/serial_transport.h"

#include <algorithm>

namespace corvload::prologix {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left, never negative, because Qt takes -1 as wait without limit. With 2.7 ms
// left this gives 2; past the deadline it gives 0.
int WaitMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

SerialTransport::SerialTransport(QString device) : device_(std::move(device)) {}

LinkResult SerialTransport::Open(std::chrono::milliseconds) {
  port_.setPortName(device_);
  // The USB adapters ignore the line settings; clones behind a real UART expect 115200 8N1.
  port_.setBaudRate(QSerialPort::Baud115200);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  // With the port's buffer capped at kLargestRead, the single read in Read can empty it.
  port_.setReadBufferSize(kLargestRead);
  if (port_.open(QIODevice::ReadWrite)) {
    lastError_.clear();
    return LinkResult::Ok;
  }
  // The general text stands unless a case below replaces it with a plainer one.
  lastError_ = device_ + ": " + port_.errorString();
  switch (port_.error()) {
    case QSerialPort::DeviceNotFoundError:
      lastError_ = "no such device: " + device_;
      return LinkResult::NotFound;
    case QSerialPort::PermissionError:
      lastError_ = "permission denied on " + device_ +
                   " (a serial port needs membership in the dialout group)";
      return LinkResult::Busy;
    case QSerialPort::OpenError:
      return LinkResult::Busy;
    default:
      return LinkResult::Failed;
  }
}

void SerialTransport::Close() {
  if (port_.isOpen()) port_.close();
  port_.clearError();
}

LinkResult SerialTransport::Failure() {
  const QSerialPort::SerialPortError error = port_.error();
  // Code and text must be taken before clearError resets them.
  lastError_ = device_ + ": " + port_.errorString();
  port_.clearError();
  switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::NotOpenError:
      // What an unplugged adapter or a closed pseudo-terminal gives.
      return LinkResult::Lost;
    default:
      return LinkResult::Failed;
  }
}

LinkResult SerialTransport::Write(const QByteArray& bytes, std::chrono::milliseconds timeout) {
  if (!port_.isOpen()) return LinkResult::Lost;
  const Clock::time_point deadline = Clock::now() + timeout;
  if (port_.write(bytes) != bytes.size()) return Failure();
  // A successful wait may have sent only part of the bytes, so the loop runs until the buffer is
  // empty, all within one deadline. On TimedOut some bytes may already have gone out.
  while (port_.bytesToWrite() > 0) {
    if (port_.waitForBytesWritten(WaitMs(deadline))) continue;
    if (port_.error() != QSerialPort::TimeoutError && port_.error() != QSerialPort::NoError) {
      return Failure();
    }
    // A time-out left in place would still be there when the next call looks at the error.
    port_.clearError();
    if (Clock::now() >= deadline) return LinkResult::TimedOut;
  }
  return LinkResult::Ok;
}

LinkResult SerialTransport::Read(QByteArray* received, std::chrono::milliseconds timeout) {
  if (!port_.isOpen()) return LinkResult::Lost;
  if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(static_cast<int>(timeout.count()))) {
    if (port_.error() != QSerialPort::TimeoutError && port_.error() != QSerialPort::NoError) {
      return Failure();
    }
    port_.clearError();
    // Bytes may have come in although the wait reported failure; they are handed over rather than
    // called a time-out.
    if (port_.bytesAvailable() == 0) return LinkResult::TimedOut;
  }
  // Appends, so what the caller already holds in the buffer stays.
  received->append(port_.read(kLargestRead));
  return LinkResult::Ok;
}

}  // namespace corvload::prologix
