#include "common/termination_signals.h"

#include <QSocketNotifier>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#endif

namespace corvload {

#ifdef Q_OS_UNIX
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// The socket end the handler writes to; -1 when no object lives.
std::atomic<int> g_wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

struct sigaction g_previous[std::size(kSignals)];

// Runs in whichever thread the signal interrupts: it may only call what is safe there.
extern "C" void OnTerminationSignal(int) {
  const int saved = errno;
  const int fd = g_wakeWrite.load();
  if (fd >= 0) {
    const char byte = 1;
    // The socket does not block; when it is full, a wake-up is already waiting.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace
#endif

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
#ifdef Q_OS_UNIX
  if (g_wakeWrite.load() >= 0) {
    qWarning("Corvload: SIGINT and SIGTERM are already taken care of");
    return;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    qWarning("Corvload: SIGINT and SIGTERM will end the program at once (no socket pair)");
    return;
  }
  wakeRead_.Reset(ends[0]);
  wakeWrite_.Reset(ends[1]);
  for (const int fd : ends) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  notifier_ = new QSocketNotifier(wakeRead_.Get(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Deliver);
  g_wakeWrite.store(wakeWrite_.Get());

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // A system call that the signal interrupts carries on; the ending waits for it to return.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &action, &g_previous[i]);
  }
#endif
}

TerminationSignals::~TerminationSignals() {
#ifdef Q_OS_UNIX
  if (!wakeRead_.IsValid()) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  g_wakeWrite.store(-1);
  delete notifier_;
#endif
}

void TerminationSignals::Deliver() {
#ifdef Q_OS_UNIX
  char bytes[64];
  while (::read(wakeRead_.Get(), bytes, sizeof bytes) > 0) {
  }
#endif
  if (onSignal_) onSignal_();
}

}  // namespace corvload
