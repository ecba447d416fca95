#include "sim/listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTcpSocket>
#include <cerrno>

namespace corvload::sim {

namespace {

// How soon a service paused at the limit tries again when none of its own connections closes.
constexpr int kRetryMs = 200;

UniqueFd OpenReserve() { return UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC)); }

}  // namespace

Listener::Listener(OnConnection onConnection, QObject* parent)
    : QObject(parent), onConnection_(std::move(onConnection)) {
  reserve_ = OpenReserve();
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, [this] {
    if (notifier_) notifier_->setEnabled(true);
  });
}

Listener::~Listener() { Close(); }

bool Listener::Listen(const QHostAddress& address, quint16 port, QString* error) {
  Close();
  if (!server_.listen(address, port)) {
    *error = server_.errorString();
    return false;
  }
  server_.pauseAccepting();
  notifier_ = std::make_unique<QSocketNotifier>(server_.socketDescriptor(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &Listener::Accept);
  // Enabled already; said again so that a sanitizer checks the call here, where descriptors
  // are to be had, and not first at the limit, where its check cannot get one.
  notifier_->setEnabled(true);
  return true;
}

void Listener::Close() {
  retry_.stop();
  notifier_.reset();
  server_.close();
}

void Listener::Freed() {
  if (!retry_.isActive()) return;
  retry_.stop();
  if (notifier_) notifier_->setEnabled(true);
}

void Listener::Accept() {
  const int listener = static_cast<int>(server_.socketDescriptor());
  for (;;) {
    UniqueFd fd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.IsValid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) Refuse();
      return;
    }
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(fd.Get())) {
      delete socket;
      continue;
    }
    static_cast<void>(fd.Release());  // the socket closes it now
    onConnection_(socket);
  }
}

void Listener::Refuse() {
  // Nothing is accepted until a descriptor is likely to be free.
  notifier_->setEnabled(false);
  retry_.start();
  // Every connection that waits now is refused: each takes the one free descriptor and gives it
  // back.
  reserve_.Reset();
  const int listener = static_cast<int>(server_.socketDescriptor());
  while (UniqueFd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)).IsValid()) {
    ++refused_;
  }
  reserve_ = OpenReserve();
}

}  // namespace corvload::sim
