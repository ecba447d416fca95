#include "backends/vxi11/rpc_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/pmap_prot.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace corvload::vxi11 {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

timeval ToTimeval(std::chrono::milliseconds limit) {
  const long long ms = std::max<long long>(limit.count(), 0);
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// A connected, blocking socket, or -1 with the failure. Each address of the host is tried in
// turn while time is left.
int ConnectWithin(const QString& host, quint16 port, Clock::time_point deadline,
                  NetFailure* failure) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const QByteArray name = host.toUtf8();
  const QByteArray service = QByteArray::number(port);
  if (getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0) {
    *failure = NetFailure::HostNotFound;
    return -1;
  }
  *failure = NetFailure::Unreachable;
  int connected = -1;
  for (addrinfo* a = found; a != nullptr && connected < 0; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        do {
          ready = poll(&p, 1, RemainingMs(deadline));
        } while (ready < 0 && errno == EINTR);
        socklen_t size = sizeof error;
        if (ready <= 0) {
          error = ETIMEDOUT;
        } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
          error = errno;
        }
      }
    }
    if (error == 0) {
      connected = fd;
      break;
    }
    close(fd);
    // A refusal from any address says the host is there and nothing listens.
    if (error == ECONNREFUSED) *failure = NetFailure::Refused;
    if (*failure != NetFailure::Refused) {
      if (error == ENETUNREACH || error == EHOSTUNREACH) *failure = NetFailure::NoRoute;
      if (error == ETIMEDOUT && *failure != NetFailure::NoRoute) {
        *failure = NetFailure::ConnectTimedOut;
      }
    }
    if (RemainingMs(deadline) == 0) break;
  }
  freeaddrinfo(found);
  if (connected < 0) return -1;
  const int flags = fcntl(connected, F_GETFL);
  fcntl(connected, F_SETFL, flags & ~O_NONBLOCK);
  const int one = 1;
  setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *failure = NetFailure::None;
  return connected;
}

}  // namespace

// Shuts the socket down under a call that outlives its deadline, so that libtirpc's blocked
// poll, read or write returns at once. One thread per client, asleep between deadlines: a call
// wakes it only when its deadline comes sooner than the one it sleeps towards.
class RpcClient::Watchdog {
 public:
  explicit Watchdog(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // False when an earlier deadline already shut the connection down.
  bool Arm(Clock::time_point deadline) {
    bool sooner = false;
    {
      const std::lock_guard lock(mutex_);
      if (fired_) return false;
      deadline_ = deadline;
      sooner = !sleepingUntil_ || deadline < *sleepingUntil_;
    }
    if (sooner) wake_.notify_one();
    return true;
  }
  // Whether the deadline passed before the call ended.
  bool Disarm() {
    const std::lock_guard lock(mutex_);
    deadline_.reset();
    return fired_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!deadline_) {
        sleepingUntil_.reset();
        wake_.wait(lock);
      } else if (Clock::now() >= *deadline_) {
        shutdown(fd_, SHUT_RDWR);
        fired_ = true;
        deadline_.reset();
      } else {
        sleepingUntil_ = deadline_;
        wake_.wait_until(lock, *deadline_);
      }
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> sleepingUntil_;
  bool fired_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: it starts at once and uses the members above
};

RpcClient::SigpipeBlock::SigpipeBlock() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  wasBlocked = sigismember(&old, SIGPIPE) == 1;
  sigset_t pending;
  sigpending(&pending);
  wasPending = sigismember(&pending, SIGPIPE) == 1;
}

RpcClient::SigpipeBlock::~SigpipeBlock() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  if (!wasPending) {
    // Swallow the SIGPIPE our own write raised, so it is not delivered when unblocked.
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
  }
  if (!wasBlocked) pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

RpcClient::RpcClient(CLIENT* client, int fd)
    : client_(client), watchdog_(std::make_unique<Watchdog>(fd)) {
  struct sigaction pipe {};
  guardSigpipe_ = sigaction(SIGPIPE, nullptr, &pipe) != 0 || pipe.sa_handler != SIG_IGN;
}

RpcClient::~RpcClient() {
  // The watchdog goes first: the descriptor it would shut down is closed below.
  watchdog_.reset();
  clnt_destroy(client_);
}

bool RpcClient::Arm(std::chrono::milliseconds limit) {
  return watchdog_->Arm(Clock::now() + limit);
}

bool RpcClient::Disarm() { return watchdog_->Disarm(); }

std::unique_ptr<RpcClient> RpcClient::Connect(const QString& host, quint16 port, rpcprog_t program,
                                              rpcvers_t version, std::chrono::milliseconds limit,
                                              NetFailure* failure) {
  const int fd = ConnectWithin(host, port, Clock::now() + limit, failure);
  if (fd < 0) return nullptr;
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size);
  netbuf address{size, size, &peer};
  CLIENT* client = clnt_vc_create(fd, &address, program, version, 0, 0);
  if (client == nullptr) {
    close(fd);
    *failure = NetFailure::Garbled;
    return nullptr;
  }
  // The client owns the socket from now on.
  clnt_control(client, CLSET_FD_CLOSE, nullptr);
  return std::unique_ptr<RpcClient>(new RpcClient(client, fd));
}

quint16 RpcClient::LookUpPort(const QString& host, quint16 portMapperPort, rpcprog_t program,
                              rpcvers_t version, std::chrono::milliseconds limit,
                              NetFailure* failure) {
  const Clock::time_point deadline = Clock::now() + limit;
  const std::unique_ptr<RpcClient> mapper =
      Connect(host, portMapperPort, PMAPPROG, PMAPVERS, limit, failure);
  if (!mapper) return 0;
  pmap query{program, version, IPPROTO_TCP, 0};
  u_long port = 0;
  const std::chrono::milliseconds wait(std::max(RemainingMs(deadline), 1));
  // The call's own timeout must not be zero either: libtirpc then sends the call and returns
  // RPC_TIMEDOUT without waiting for the reply.
  *failure = mapper->Within(wait, [&] {
    return clnt_call(mapper->client_, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                     reinterpret_cast<char*>(&query), reinterpret_cast<xdrproc_t>(xdr_u_long),
                     reinterpret_cast<char*>(&port), ToTimeval(wait));
  });
  // A port mapper that does not answer in time leaves the host as good as unreachable.
  if (*failure == NetFailure::TimedOut) *failure = NetFailure::Unreachable;
  if (*failure != NetFailure::None) return 0;
  if (port == 0 || port > 65535) {
    *failure = NetFailure::NoService;
    return 0;
  }
  return static_cast<quint16>(port);
}

void RpcClient::SetTimeout(std::chrono::milliseconds limit) {
  if (limit == timeout_) return;
  timeout_ = limit;
  timeval tv = ToTimeval(limit);
  clnt_control(client_, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv));
}

NetFailure RpcClient::Classify(clnt_stat status) {
  switch (status) {
    case RPC_SUCCESS:
      return NetFailure::None;
    case RPC_TIMEDOUT:
      return NetFailure::TimedOut;
    case RPC_CANTSEND:
    case RPC_CANTRECV:
      return NetFailure::Lost;
    case RPC_PROGUNAVAIL:
    case RPC_PROGVERSMISMATCH:
    case RPC_PROCUNAVAIL:
    case RPC_PROGNOTREGISTERED:
      return NetFailure::NoService;
    default:
      return NetFailure::Garbled;
  }
}

}  // namespace corvload::vxi11
