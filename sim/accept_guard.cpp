#include "sim/accept_guard.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>

namespace corvload::sim {

namespace {

// How soon a service paused at the limit tries again when none of its own connections closes.
constexpr int kRetryMs = 200;

int OpenReserve() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

AcceptGuard::AcceptGuard(QTcpServer* server) : QObject(server), server_(server) {
  reserve_ = OpenReserve();
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, &AcceptGuard::Resume);
  connect(server_, &QTcpServer::acceptError, this, &AcceptGuard::OnAcceptError);
}

AcceptGuard::~AcceptGuard() {
  if (reserve_ >= 0) close(reserve_);
}

void AcceptGuard::Freed() {
  if (retry_.isActive()) {
    retry_.stop();
    Resume();
  }
}

void AcceptGuard::OnAcceptError(QAbstractSocket::SocketError error) {
  // Qt has stopped accepting; whatever the error, it tries again after the pause.
  if (error == QAbstractSocket::SocketResourceError) {
    if (reserve_ >= 0) close(reserve_);
    // Every connection that waits now is refused: each takes the one free descriptor and
    // gives it back.
    const int listener = static_cast<int>(server_->socketDescriptor());
    for (;;) {
      const int refused = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (refused < 0) break;
      close(refused);
      ++refused_;
    }
    reserve_ = OpenReserve();
  }
  retry_.start();
}

void AcceptGuard::Resume() {
  if (server_->isListening()) server_->resumeAccepting();
}

}  // namespace corvload::sim
