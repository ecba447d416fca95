#include "sim/vxi11_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/vxi11/vxi11.h"
#include "link/vxi11/vxi11_status.h"
#include "sim/vxi11_procedures.h"

namespace corvload::sim {

namespace {

using vxi11::DeviceErrorForStatus;
using vxi11::Phase;

// What a read may ask for in one call; more is read in later calls.
constexpr unsigned long kLargestRead = 1ul << 20;
constexpr long kReasonRequestCount = 1;
constexpr long kReasonEnd = 4;
constexpr long kInvalidLink = 4;

ViAttrState Timeout(unsigned long ioTimeout) {
  return ioTimeout >= VI_TMO_INFINITE ? VI_TMO_INFINITE : static_cast<ViAttrState>(ioTimeout);
}

quint16 LocalPort(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

QString Status(ViStatus status) {
  return QStringLiteral("%1").arg(static_cast<std::uint32_t>(status), 8, 16, QLatin1Char('0'));
}

}  // namespace

Vxi11Gateway::Vxi11Gateway(Visa& bus, std::vector<int> addresses, Options options, CallLog log)
    : bus_(bus), addresses_(std::move(addresses)), options_(options), log_(std::move(log)) {
  std::sort(addresses_.begin(), addresses_.end());
}

Vxi11Gateway::~Vxi11Gateway() { Stop(); }

int Vxi11Gateway::Listen(quint16 port, QString* error) {
  const bool v6 = options_.address.protocol() == QAbstractSocket::IPv6Protocol;
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return -1;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage address{};
  socklen_t size = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = options_.address.toIPv6Address();
    std::memcpy(&a->sin6_addr, bytes.c, sizeof bytes.c);
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(options_.address.toIPv4Address());
    size = sizeof *a;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 16) != 0) {
    *error = options_.address.toString() + ':' + QString::number(port) + ": " +
             QString::fromLocal8Bit(std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

bool Vxi11Gateway::Start(QString* error) {
  if (started_) return true;
  if (bus_.viOpenDefaultRM(&rm_) < VI_SUCCESS) {
    *error = QStringLiteral("the simulated bus cannot be opened");
    return false;
  }
  const int core = Listen(options_.port.value_or(0), error);
  if (core < 0) return false;
  const int abort = Listen(0, error);
  if (abort < 0) {
    close(core);
    return false;
  }
  SVCXPRT* coreTransport = svc_vc_create(core, 0, 0);
  SVCXPRT* abortTransport = svc_vc_create(abort, 0, 0);
  if (coreTransport == nullptr || abortTransport == nullptr ||
      !BindProcedures(this, coreTransport, abortTransport)) {
    *error = QStringLiteral("the RPC server could not be set up");
    return false;
  }
  port_ = LocalPort(core);
  abortPort_ = LocalPort(abort);
  if (!options_.port) {
    // A registration left by a gateway that was killed would shadow this one.
    pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
    pmap_unset(DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
    registered_ = pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, port_) &&
                  pmap_set(DEVICE_ASYNC, DEVICE_ASYNC_VERSION, IPPROTO_TCP, abortPort_);
    registration_ = registered_ ? QStringLiteral("registered with the port mapper")
                                : QStringLiteral("not registered: no port mapper answers");
  } else {
    registration_ = QStringLiteral("not registered with the port mapper");
  }
  started_ = true;
  SyncWatchedSockets();
  return true;
}

void Vxi11Gateway::Stop() {
  if (!started_) return;
  started_ = false;
  if (registered_) {
    pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
    pmap_unset(DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
    registered_ = false;
  }
  for (auto& [id, link] : links_) bus_.viClose(link.session);
  links_.clear();
  bus_.viClose(rm_);
  for (auto& [fd, notifier] : watched_) delete notifier;
  watched_.clear();
  UnbindProcedures();
}

QString Vxi11Gateway::Describe() const {
  QStringList devices;
  for (int a : addresses_) devices << QStringLiteral("gpib0,%1").arg(a);
  if (!addresses_.empty()) devices << QStringLiteral("inst0");
  const QString host = options_.address.protocol() == QAbstractSocket::IPv6Protocol
                           ? '[' + options_.address.toString() + ']'
                           : options_.address.toString();
  return QStringLiteral("VXI-11 gateway on %1:%2, devices %3, %4")
      .arg(host)
      .arg(port_)
      .arg(devices.join(' '), registration_);
}

void Vxi11Gateway::SyncWatchedSockets() {
  std::map<int, QSocketNotifier*> now;
  for (int fd = 0; fd <= svc_maxfd && fd < FD_SETSIZE; ++fd) {
    if (!FD_ISSET(fd, &svc_fdset)) continue;
    const auto it = watched_.find(fd);
    if (it != watched_.end()) {
      now.insert(*it);
      watched_.erase(it);
      continue;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { Serve(fd); });
    now.emplace(fd, notifier);
  }
  // Sockets the RPC server closed: their clients went away, and so do their links.
  for (auto& [fd, notifier] : watched_) {
    notifier->setEnabled(false);
    notifier->deleteLater();
    for (auto it = links_.begin(); it != links_.end();) {
      if (it->second.connection != fd) {
        ++it;
        continue;
      }
      Note([&] {
        return QStringLiteral("connection closed: link %1 (%2) destroyed")
            .arg(it->first)
            .arg(it->second.device);
      });
      bus_.viClose(it->second.session);
      it = links_.erase(it);
    }
  }
  watched_ = std::move(now);
  watchedSet_ = svc_fdset;
  watchedMaxFd_ = svc_maxfd;
}

void Vxi11Gateway::Serve(int fd) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(fd, &ready);
  svc_getreqset(&ready);
  // Most calls leave the server's sockets as they were.
  const bool changed =
      svc_maxfd != watchedMaxFd_ || std::memcmp(&svc_fdset, &watchedSet_, sizeof watchedSet_) != 0;
  if (started_ && changed) SyncWatchedSockets();
}

Vxi11Gateway::Link* Vxi11Gateway::Find(long id) {
  const auto it = links_.find(id);
  return it == links_.end() ? nullptr : &it->second;
}

long Vxi11Gateway::CreateLink(const char* device, int connection, long* id,
                              unsigned long* maxRecvSize, unsigned short* abortPort) {
  static const QRegularExpression gpib(QStringLiteral(R"(^gpib0,(\d{1,2})$)"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QString name = QString::fromLatin1(device);
  const QRegularExpressionMatch m = gpib.match(name);
  int address = -1;
  if (m.hasMatch()) {
    address = m.captured(1).toInt();
  } else if (name.compare(QStringLiteral("inst0"), Qt::CaseInsensitive) == 0 &&
             !addresses_.empty()) {
    address = addresses_.front();
  }
  long error = 3;  // device not accessible: a name this gateway does not serve
  ViSession session = 0;
  if (address >= 0) {
    const QByteArray resource = "GPIB0::" + QByteArray::number(address) + "::INSTR";
    const ViStatus status = bus_.viOpen(rm_, resource.constData(), VI_NO_LOCK, 0, &session);
    error = DeviceErrorForStatus(status, Phase::Opening);
  }
  *maxRecvSize = options_.maxRecvSize;
  *abortPort = abortPort_;
  if (error == 0) {
    *id = nextLink_++;
    links_[*id] = Link{session, connection, name, {}};
    Note([&] { return QStringLiteral("create_link %1 -> link %2").arg(name).arg(*id); });
  } else {
    *id = 0;
    Note([&] { return QStringLiteral("create_link %1 -> error %2").arg(name).arg(error); });
  }
  return error;
}

long Vxi11Gateway::Write(long id, const QByteArray& data, bool end, unsigned long ioTimeout,
                         unsigned long* accepted) {
  *accepted = 0;
  Link* link = Find(id);
  if (link == nullptr) return kInvalidLink;
  long error = 0;
  if (!end) {
    link->pending += data;
  } else {
    // A message in one chunk, the usual case, is written as it came.
    const QByteArray message =
        link->pending.isEmpty() ? data : std::exchange(link->pending, {}) + data;
    bus_.viSetAttribute(link->session, VI_ATTR_TMO_VALUE, Timeout(ioTimeout));
    ViUInt32 written = 0;
    const ViStatus status =
        bus_.viWrite(link->session, reinterpret_cast<const ViByte*>(message.constData()),
                     static_cast<ViUInt32>(message.size()), &written);
    error = DeviceErrorForStatus(status, Phase::Open);
  }
  if (error == 0) *accepted = static_cast<unsigned long>(data.size());
  Note([&] {
    return QStringLiteral("device_write link %1 %2%3 -> %4")
        .arg(id)
        .arg(Quoted(data), end ? QStringLiteral(" END") : QString())
        .arg(error == 0 ? QStringLiteral("ok") : QStringLiteral("error %1").arg(error));
  });
  return error;
}

Vxi11Gateway::ReadReply Vxi11Gateway::Read(long id, unsigned long requestSize,
                                           unsigned long ioTimeout) {
  ReadReply reply;
  Link* link = Find(id);
  if (link == nullptr) {
    reply.error = kInvalidLink;
    return reply;
  }
  const unsigned long size = std::min(requestSize, kLargestRead);
  bus_.viSetAttribute(link->session, VI_ATTR_TMO_VALUE, Timeout(ioTimeout));
  reply.data.resize(static_cast<qsizetype>(size));
  ViUInt32 got = 0;
  const ViStatus status = bus_.viRead(link->session, reinterpret_cast<ViByte*>(reply.data.data()),
                                      static_cast<ViUInt32>(size), &got);
  reply.data.truncate(got);
  reply.error = DeviceErrorForStatus(status, Phase::Open);
  if (status == VI_SUCCESS || status == VI_SUCCESS_TERM_CHAR) {
    reply.reason = kReasonEnd;
  } else if (status == VI_SUCCESS_MAX_CNT && size == requestSize) {
    reply.reason = kReasonRequestCount;
  }
  Note([&] {
    return QStringLiteral("device_read link %1 %2 -> %3%4 (status %5)")
        .arg(id)
        .arg(requestSize)
        .arg(Quoted(reply.data), reply.reason == kReasonEnd ? QStringLiteral(" END") : QString())
        .arg(Status(status));
  });
  return reply;
}

long Vxi11Gateway::GoToLocal(long id, unsigned long ioTimeout) {
  Link* link = Find(id);
  if (link == nullptr) return kInvalidLink;
  bus_.viSetAttribute(link->session, VI_ATTR_TMO_VALUE, Timeout(ioTimeout));
  const ViStatus status = bus_.viGpibControlREN(link->session, VI_GPIB_REN_DEASSERT_GTL);
  Note([&] {
    return QStringLiteral("device_local link %1 -> status %2").arg(id).arg(Status(status));
  });
  return DeviceErrorForStatus(status, Phase::Open);
}

long Vxi11Gateway::DestroyLink(long id) {
  Link* link = Find(id);
  if (link == nullptr) {
    Note([&] {
      return QStringLiteral("destroy_link link %1 -> error %2").arg(id).arg(kInvalidLink);
    });
    return kInvalidLink;
  }
  bus_.viClose(link->session);
  links_.erase(id);
  Note([&] { return QStringLiteral("destroy_link link %1 -> ok").arg(id); });
  return 0;
}

}  // namespace corvload::sim
