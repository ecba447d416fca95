/*
 * Moves bytes over one TCP connection with QTcpSocket's blocking waits, so no event loop has to
 * run. Open drops any earlier connection and makes a new one, Write and Read use it, and Close
 * ends it in an orderly way where it can. The socket's state decides whether a failed wait was a
 * time-out or a lost connection.
 */
#include "backends/prologix/tcp_transport.h"
#include "common/host_text.h"

#include <algorithm>

namespace corvload::prologix {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because Qt takes a negative wait as no limit; 2.7 ms left becomes 2.
int WaitMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

TcpTransport::TcpTransport(QString host, quint16 port) : host_(std::move(host)), port_(port) {}

QString TcpTransport::Describe() const { return HostWithPort(host_, port_); }

LinkResult TcpTransport::Open(std::chrono::milliseconds timeout) {
  // A socket left over from an earlier attempt must be unconnected before connectToHost can start
  // again.
  socket_.abort();
  socket_.setReadBufferSize(kLargestRead);
  socket_.connectToHost(host_, port_);
  if (socket_.waitForConnected(static_cast<int>(timeout.count()))) {
    // Each command line is small and must leave at once.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    lastError_.clear();
    return LinkResult::Ok;
  }
  // The text and code of the failure are taken before the abort below, which resets the socket.
  const QString said = socket_.errorString();
  lastError_ = Describe() + ": " + said;
  const QAbstractSocket::SocketError error = socket_.error();
  socket_.abort();
  // A peer that cannot be reached, whether refused, unknown, silent or without a route, counts as
  // NotFound; other errors are Failed and keep the general text.
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      lastError_ = "connection refused by " + Describe();
      return LinkResult::NotFound;
    case QAbstractSocket::HostNotFoundError:
      lastError_ = "host " + host_ + " not found";
      return LinkResult::NotFound;
    case QAbstractSocket::SocketTimeoutError:
      lastError_ = "timed out connecting to " + Describe();
      return LinkResult::NotFound;
    case QAbstractSocket::NetworkError:
      lastError_ = "no route to " + Describe() + " (" + said + ")";
      return LinkResult::NotFound;
    default:
      return LinkResult::Failed;
  }
}

void TcpTransport::Close() {
  if (socket_.state() == QAbstractSocket::ConnectedState) {
    // A close with unread bytes resets the connection, and the adapter may then drop the last
    // command (go to local) before it has acted on it: take what came, then close in order.
    socket_.waitForReadyRead(0);
    socket_.read(kLargestRead);
    socket_.disconnectFromHost();
    // disconnectFromHost may finish at once when nothing is left to send, and waiting on an
    // unconnected socket is an error in Qt. Otherwise the wait holds the caller for 500 ms at
    // most.
    if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.waitForDisconnected(500);
  }
  // Also ends a connection that was still being made or did not close in time.
  socket_.abort();
}

// Any failure here ends the use of the connection, so the result is Lost whatever the socket's
// error code.
LinkResult TcpTransport::Failure() {
  lastError_ = Describe() + ": " + socket_.errorString();
  return LinkResult::Lost;
}

LinkResult TcpTransport::Write(const QByteArray& bytes, std::chrono::milliseconds timeout) {
  if (socket_.state() != QAbstractSocket::ConnectedState) return Failure();
  const Clock::time_point deadline = Clock::now() + timeout;
  if (socket_.write(bytes) != bytes.size()) return Failure();
  // One wait may send only part of the bytes, so the loop goes on until none are left, within one
  // deadline. After TimedOut some of them may already be on their way.
  while (socket_.bytesToWrite() > 0) {
    if (socket_.waitForBytesWritten(WaitMs(deadline))) continue;
    if (socket_.state() != QAbstractSocket::ConnectedState) return Failure();
    if (Clock::now() >= deadline) return LinkResult::TimedOut;
  }
  return LinkResult::Ok;
}

LinkResult TcpTransport::Read(QByteArray* received, std::chrono::milliseconds timeout) {
  // Bytes already received are handed over before the state is looked at, so an answer sent just
  // before the peer closed still arrives; the Read after it reports Lost.
  if (socket_.bytesAvailable() == 0) {
    if (socket_.state() != QAbstractSocket::ConnectedState) return Failure();
    if (!socket_.waitForReadyRead(static_cast<int>(timeout.count())) &&
        socket_.bytesAvailable() == 0) {
      return socket_.state() == QAbstractSocket::ConnectedState ? LinkResult::TimedOut : Failure();
    }
  }
  received->append(socket_.read(kLargestRead));
  return LinkResult::Ok;
}

}  // namespace corvload::prologix
