// The least an automatic run over VXI-11 can cost on this machine: for each line of a script,
// the same 50 ms after the previous answer, then three ONC RPC calls over loopback TCP made with
// libtirpc alone (the line, ":syst:err?", the read of its answer), to a server that serves
// nothing and answers at once. With --pauses-only, the pauses and no calls: what the calls add
// is the difference between the two. --pause MS sets another pause (0: the calls back to back).
//
//     rpc_floor [--pauses-only] [--pause MS] SCRIPT
//
// Prints one line of JSON: the wall time of the loop, this process's processor time in it, its
// peak resident size and the number of lines.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <rpc/rpc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "runner/script_reader.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvload::ReadScriptFile;
using corvload::ScriptReadStatus;
using corvload::ScriptText;

constexpr rpcprog_t kProgram = 0x40c0ffee;  // in the range left to private use
constexpr rpcvers_t kVersion = 1;
constexpr rpcproc_t kWrite = 1;  // bytes in, their count back
constexpr rpcproc_t kRead = 2;   // a count in, the instrument's usual answer back
constexpr char kErrorQuery[] = ":syst:err?";
constexpr char kAnswer[] = "+0,\"No error\"\n";

struct Bytes {
  char* data = nullptr;
  u_int size = 0;
};

bool_t XdrNothing(XDR*, void*) { return TRUE; }

bool_t XdrBytes(XDR* xdrs, void* bytes) {
  auto* b = static_cast<Bytes*>(bytes);
  return xdr_bytes(xdrs, &b->data, &b->size, ~0u);
}

void Dispatch(svc_req* request, SVCXPRT* transport) {
  if (request->rq_proc == kWrite) {
    Bytes in;
    if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(XdrBytes), &in)) {
      svc_freeargs(transport, reinterpret_cast<xdrproc_t>(XdrBytes), &in);
      svcerr_decode(transport);
      return;
    }
    u_int count = in.size;
    svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_u_int), &count);
    svc_freeargs(transport, reinterpret_cast<xdrproc_t>(XdrBytes), &in);
  } else if (request->rq_proc == kRead) {
    u_int count = 0;
    if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(xdr_u_int), &count)) {
      svcerr_decode(transport);
      return;
    }
    Bytes out{const_cast<char*>(kAnswer), static_cast<u_int>(sizeof kAnswer - 1)};
    svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrBytes), &out);
  } else {
    svc_sendreply(transport, reinterpret_cast<xdrproc_t>(XdrNothing), nullptr);
  }
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double PeakMib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  bool pausesOnly = false;
  auto pause = std::chrono::milliseconds(50);
  int at = 1;
  for (; at < argc - 1; ++at) {
    if (std::strcmp(argv[at], "--pauses-only") == 0) {
      pausesOnly = true;
    } else if (std::strcmp(argv[at], "--pause") == 0 && at + 2 < argc) {
      pause = std::chrono::milliseconds(std::atoi(argv[++at]));
    } else {
      break;
    }
  }
  if (argc < 2 || at != argc - 1) {
    std::fputs("usage: rpc_floor [--pauses-only] [--pause MS] SCRIPT\n", stderr);
    return 2;
  }
  // Read into lines as the program reads them.
  const ScriptText script = ReadScriptFile(QString::fromLocal8Bit(argv[argc - 1]), {});
  if (script.status != ScriptReadStatus::Read) {
    std::fprintf(stderr, "rpc_floor: cannot read %s\n", argv[argc - 1]);
    return 2;
  }
  const QList<QByteArray>& lines = script.lines;
  std::signal(SIGPIPE, SIG_IGN);

  // The server, in a child of its own that ends with this process.
  struct Server {
    pid_t pid = -1;
    ~Server() {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  } server;
  // The client's end.
  struct Connection {
    int fd = -1;
    CLIENT* client = nullptr;
    ~Connection() {
      if (client != nullptr) clnt_destroy(client);  // leaves fd open: CLSET_FD_CLOSE is not set
      if (fd >= 0) close(fd);
    }
  } connection;
  if (!pausesOnly) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      std::perror("rpc_floor: listen");
      return 1;
    }
    const pid_t parent = getpid();
    server.pid = fork();
    if (server.pid < 0) {
      std::perror("rpc_floor: fork");
      return 1;
    }
    if (server.pid == 0) {
      // Killed with this process, however it ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      SVCXPRT* transport = svc_vc_create(listener, 0, 0);
      if (transport == nullptr || !svc_register(transport, kProgram, kVersion, Dispatch, 0)) {
        _exit(1);
      }
      svc_run();
      _exit(0);
    }
    close(listener);
    connection.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection.fd < 0 ||
        connect(connection.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::perror("rpc_floor: connect");
      return 1;
    }
    const int one = 1;
    setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    netbuf peer{sizeof address, sizeof address, &address};
    connection.client = clnt_vc_create(connection.fd, &peer, kProgram, kVersion, 0, 0);
    if (connection.client == nullptr) {
      std::fputs("rpc_floor: no RPC client\n", stderr);
      return 1;
    }
  }
  CLIENT* const client = connection.client;
  const timeval limit{10, 0};
  auto write = [&](const char* data, std::size_t length) {
    Bytes in{const_cast<char*>(data), static_cast<u_int>(length)};
    u_int taken = 0;
    return clnt_call(client, kWrite, reinterpret_cast<xdrproc_t>(XdrBytes),
                     reinterpret_cast<char*>(&in), reinterpret_cast<xdrproc_t>(xdr_u_int),
                     reinterpret_cast<char*>(&taken), limit) == RPC_SUCCESS &&
           taken == length;
  };
  auto read = [&] {
    u_int count = 256;
    Bytes out;
    const bool ok =
        clnt_call(client, kRead, reinterpret_cast<xdrproc_t>(xdr_u_int),
                  reinterpret_cast<char*>(&count), reinterpret_cast<xdrproc_t>(XdrBytes),
                  reinterpret_cast<char*>(&out), limit) == RPC_SUCCESS &&
        out.size == sizeof kAnswer - 1;
    xdr_free(reinterpret_cast<xdrproc_t>(XdrBytes), reinterpret_cast<char*>(&out));
    return ok;
  };

  bool failed = false;
  const double cpuBefore = ProcessorSeconds();
  const Clock::time_point started = Clock::now();
  Clock::time_point answered = started;
  for (const QByteArray& line : lines) {
    // At least the pause from the previous answer, as the program waits it.
    for (auto now = Clock::now(); now < answered + pause; now = Clock::now()) {
      std::this_thread::sleep_for(answered + pause - now);
    }
    if (!pausesOnly && !(write(line.constData(), static_cast<std::size_t>(line.size())) &&
                         write(kErrorQuery, sizeof kErrorQuery - 1) && read())) {
      failed = true;
      break;
    }
    answered = Clock::now();
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const double cpu = ProcessorSeconds() - cpuBefore;
  if (failed) {
    std::fputs("rpc_floor: a call failed\n", stderr);
    return 1;
  }
  std::printf("{\"wall\": %.6f, \"cpu\": %.6f, \"peak MiB\": %.2f, \"lines\": %lld}\n", wall, cpu,
              PeakMib(), static_cast<long long>(lines.size()));
  return 0;
}
