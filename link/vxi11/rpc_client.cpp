/*
 * Opens TCP connections for ONC RPC within a time limit, asks a host's port mapper for a program's
 * port, and reduces the RPC library's results to NetFailure. Connect gets a socket from
 * ConnectWithin and hands it to a new CLIENT, which the RpcClient destroys at its own end.
 * LookUpPort makes such a connection to the port mapper for a single call. SigpipeBlock keeps a
 * write to a closed connection from killing the process, by blocking SIGPIPE in the calling thread
 * for its lifetime.
 */
#include "link/vxi11/rpc_client.h"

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
#include <ctime>

namespace corvload::vxi11 {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll takes a negative timeout as no limit; the cap keeps the value
  // within int.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

timeval ToTimeval(std::chrono::milliseconds limit) {
  const long long ms = std::max<long long>(limit.count(), 0);
  // Whole seconds, and the rest in microseconds: 1500 ms gives 1 s and 500000 us.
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
    *failure = NetFailure::Unreachable;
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
          // An interrupted poll starts again with only the time still left, so signals cannot
          // stretch the deadline.
          ready = poll(&p, 1, RemainingMs(deadline));
        } while (ready < 0 && errno == EINTR);
        socklen_t size = sizeof error;
        // Writable means only that the attempt has ended; SO_ERROR tells how, and leaves 0 in
        // error on success.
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
    // Refused sticks: if one address refuses and the next times out, the caller still sees
    // Refused.
    close(fd);
    // A refusal from any address says the host is there and nothing listens.
    if (error == ECONNREFUSED) *failure = NetFailure::Refused;
    if (RemainingMs(deadline) == 0) break;
  }
  freeaddrinfo(found);
  if (connected < 0) return -1;
  // Nonblocking mode served only the timed connect; the caller is promised a blocking socket.
  const int flags = fcntl(connected, F_GETFL);
  fcntl(connected, F_SETFL, flags & ~O_NONBLOCK);
  // Small calls go out at once instead of waiting for earlier data to be acknowledged.
  const int one = 1;
  setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *failure = NetFailure::None;
  return connected;
}

}  // namespace

RpcClient::SigpipeBlock::SigpipeBlock() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  wasBlocked = sigismember(&old, SIGPIPE) == 1;
  // A SIGPIPE already pending at this point is not ours, and the destructor must leave it pending.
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
  // Unblocking comes after the swallowing above, and only if the constructor did the blocking: a
  // thread that had SIGPIPE blocked keeps it so.
  if (!wasBlocked) pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

RpcClient::RpcClient(CLIENT* client) : client_(client) {
  struct sigaction pipe {};
  // An ignored SIGPIPE needs no guarding. If the disposition cannot be read, guarding is taken to
  // be necessary.
  guardSigpipe_ = sigaction(SIGPIPE, nullptr, &pipe) != 0 || pipe.sa_handler != SIG_IGN;
}

RpcClient::~RpcClient() { clnt_destroy(client_); }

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
    // Without a client nothing else owns the socket yet, so it is closed here.
    close(fd);
    *failure = NetFailure::Garbled;
    return nullptr;
  }
  // The client owns the socket from now on.
  clnt_control(client, CLSET_FD_CLOSE, nullptr);
  return std::unique_ptr<RpcClient>(new RpcClient(client));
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
  // Connecting used up part of the limit: of 2000 ms with 1900 spent, the call gets the remaining
  // 100.
  const std::chrono::milliseconds wait(std::max(RemainingMs(deadline), 1));
  mapper->SetTimeout(wait);
  // The call's own timeout must not be zero either: libtirpc then sends the call and returns
  // RPC_TIMEDOUT without waiting for the reply.
  const clnt_stat status = mapper->Guarded([&] {
    return clnt_call(mapper->client_, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                     reinterpret_cast<char*>(&query), reinterpret_cast<xdrproc_t>(xdr_u_long),
                     reinterpret_cast<char*>(&port), ToTimeval(wait));
  });
  *failure = Classify(status);
  // A port mapper that does not answer in time leaves the host as good as unreachable.
  if (*failure == NetFailure::TimedOut) *failure = NetFailure::Unreachable;
  if (*failure != NetFailure::None) return 0;
  // The port mapper answers 0 for a program that is not registered; values above 65535 would not
  // fit quint16.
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
    // Any other status, such as a reply that cannot be decoded, counts as Garbled.
    default:
      return NetFailure::Garbled;
  }
}

}  // namespace corvload::vxi11
