#pragma once
// The byte pipe to a Prologix-style adapter: a serial port for the USB form, a TCP connection
// for the Ethernet form. Every call blocks for at most the time it is given, because no event
// loop runs while a VISA call is in progress.
#include <QByteArray>
#include <QString>
#include <chrono>

namespace corvload::prologix {

// The most one Read appends, and so the most a transport holds for the client: a peer that
// sends faster than it is read is held back by the connection's own flow control.
inline constexpr qsizetype kLargestRead = 64 * 1024;

enum class LinkResult {
  Ok,
  TimedOut,  // nothing happened within the time given
  NotFound,  // opening: no such port or host, or nothing listens there
  Busy,      // opening: the port exists but this program may not use it now
  Lost,      // the port or the connection went away
  Failed,    // any other I/O error
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual LinkResult Open(std::chrono::milliseconds timeout) = 0;
  virtual void Close() = 0;
  // Hands all of `bytes` to the adapter.
  virtual LinkResult Write(const QByteArray& bytes, std::chrono::milliseconds timeout) = 0;
  // Appends what has arrived to `received`, at most kLargestRead bytes, waiting up to `timeout`
  // for the first byte; with a zero timeout it only collects what is already there. Ok when
  // something was appended.
  virtual LinkResult Read(QByteArray* received, std::chrono::milliseconds timeout) = 0;
  // Where the adapter is ("/dev/ttyUSB0", "10.0.0.9:1234").
  virtual QString Describe() const = 0;
  // What the system said about the last failure, for the log.
  virtual QString LastError() const = 0;
};

}  // namespace corvload::prologix
