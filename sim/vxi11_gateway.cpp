/*
 * Answers VXI-11 instrument calls from network clients by carrying them out on a Visa bus. Two RPC
 * servers take the calls in, one for the core channel and one for aborts. A call that may have to
 * wait is packed as an attempt: Run() tries it at once and, if it gives no outcome, keeps it in
 * `waiting_`, where Retry() tries it again after a change or at its deadline. Calls meet in the
 * tables of links, of locks by instrument address and of waiting calls, so code that frees a lock
 * has to call Retry() afterwards.
 */
#include "sim/vxi11_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include <QRegularExpression>
#include <QTcpSocket>
#include <algorithm>

#include "backends/vxi11/vxi11.h"
#include "backends/vxi11/vxi11_status.h"
#include "backends/vxi11/vxi11_wire.h"
#include "common/host_text.h"
#include "sim/bus_waits.h"
#include "sim/vxi11_results.h"
#include "sim/xdr_stream.h"
#include "visa/gpib_resource.h"

namespace corvload::sim {

namespace {

using std::chrono::milliseconds;
using vxi11::DeviceErrorForStatus;
using vxi11::kAbort;
using vxi11::kDeviceLocked;
using vxi11::kDeviceNotAccessible;
using vxi11::kFlagEnd;
using vxi11::kFlagWaitLock;
using vxi11::kInvalidLink;
using vxi11::kNoLockHeld;
using vxi11::kOutOfResources;
using vxi11::kReasonEnd;
using vxi11::kReasonRequestCount;
using vxi11::Phase;

// What a read may ask for in one call; more is read in later calls.
constexpr unsigned long kLargestRead = 1ul << 20;
// A call record: the largest write a device takes, and room for the call around it.
constexpr qsizetype kLargestWriteChunk = 1 << 20;
// Caps what a large declared size can make the gateway accept as one record, see LargestRecord().
constexpr qsizetype kLargestDeclaredChunk = 16 << 20;
constexpr qsizetype kCallOverhead = 4096;
// A message written in chunks without END is kept until END comes, up to this size.
constexpr qsizetype kLargestMessage = 16 << 20;
// The longest any call waits, for its data or for a lock (the simulated bus's own limit).
constexpr std::uint32_t kLongestWaitMs = 60000;

// The cast to unsigned makes a negative error code print as the eight hex digits known from VISA:
// VI_ERROR_TMO gives bfff0015.
QString Status(ViStatus status) {
  return QStringLiteral("%1").arg(static_cast<std::uint32_t>(status), 8, 16, QLatin1Char('0'));
}

QString ErrorText(long error) {
  return error == 0 ? QStringLiteral("ok") : QStringLiteral("error %1").arg(error);
}

// Is something other than this program answering on the port the port mapper names?
bool SomeoneAnswersOn(quint16 port) {
  // An accepted TCP connection counts as an answer; no RPC call is made. This blocks the caller
  // for up to a second.
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, port);
  return probe.waitForConnected(1000);
}

}  // namespace

Vxi11Gateway::Vxi11Gateway(Visa& bus, BusWaits* waits, std::vector<int> addresses, Options options,
                           CallLog log)
    : bus_(bus),
      waits_(waits),
      addresses_(std::move(addresses)),
      options_(std::move(options)),
      log_(std::move(log)) {
  // Sorted so that front() is the lowest address, which is the one "inst0" stands for: with 9 and
  // 4 given, inst0 is 4.
  std::sort(addresses_.begin(), addresses_.end());
  if (!options_.clock) options_.clock = [] { return std::chrono::steady_clock::now(); };
  busOpen_ = bus_.viOpenDefaultRM(&rm_) >= VI_SUCCESS;
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, &Vxi11Gateway::Retry);
}

// Stop() ends the servers but closes no links, since RpcServer::Close() does not call the closed
// handler. Their sessions are therefore closed here, before the resource manager they were opened
// from.
Vxi11Gateway::~Vxi11Gateway() {
  Stop();
  for (auto& [id, link] : links_) bus_.viClose(link.session);
  if (busOpen_) bus_.viClose(rm_);
}

std::chrono::steady_clock::time_point Vxi11Gateway::Now() const { return options_.clock(); }

qsizetype Vxi11Gateway::LargestRecord() const {
  // Devices that report 0 or 2^32-1 get chunks of 1 MiB from careful clients.
  const auto declared = static_cast<qsizetype>(std::min<unsigned long>(
      options_.maxRecvSize, static_cast<unsigned long>(kLargestDeclaredChunk)));
  // A declared 4096 still allows chunks of 1 MiB, 4 MiB allows 4 MiB, and 64 MiB is cut to 16 MiB.
  // With the overhead, the first case gives a record limit of 1052672 bytes.
  const qsizetype chunk = options_.maxRecvSize == 0xFFFFFFFFul || options_.maxRecvSize == 0
                              ? kLargestWriteChunk
                              : std::max(declared, kLargestWriteChunk);
  return chunk + kCallOverhead;
}

quint16 Vxi11Gateway::Port() const { return core_ ? core_->Port() : 0; }

// Registration comes last because it needs the port numbers of both listening servers. Each
// failure after the servers are made goes through Stop(), so a later Start() begins afresh; on a
// running gateway the call changes nothing.
bool Vxi11Gateway::Start(QString* error) {
  if (core_) return true;
  if (!busOpen_) {
    *error = QStringLiteral("the simulated bus cannot be opened");
    return false;
  }
  const RpcServer::Limits limits{LargestRecord(), options_.recordTimeLimit};
  auto closed = [this](quint64 connection) { ConnectionClosed(connection); };
  core_ = std::make_unique<RpcServer>(
      limits,
      [this](quint64 c, const QByteArray& record) { HandleRecord(Channel::Core, c, record); },
      closed, options_.clock);
  // Abort connections carry no links; their numbers are told apart by the channel.
  abort_ = std::make_unique<RpcServer>(
      limits,
      [this](quint64 c, const QByteArray& record) { HandleRecord(Channel::Abort, c, record); },
      nullptr, options_.clock);
  // Both servers number their connections from 1, so the channel has to pick the server. The
  // pointer is looked up for each answer, as Stop() may have reset it by then.
  answer_ = [this](Channel channel, quint64 connection, const QByteArray& reply) {
    RpcServer* server = channel == Channel::Core ? core_.get() : abort_.get();
    if (server != nullptr) server->Answer(connection, reply);
  };
  QString why;
  if (!core_->Listen(options_.address, options_.port.value_or(0), &why) ||
      !abort_->Listen(options_.address, 0, &why)) {
    *error = QStringLiteral("VXI-11 gateway on ") + why;
    Stop();
    return false;
  }
  // Without a fixed port the system picks one, and clients need the port mapper to find it. The
  // abort port is always picked by the system; clients learn it from the create_link reply.
  if (!options_.port) {
    if (!Register(error)) {
      Stop();
      return false;
    }
  } else {
    registration_ = QStringLiteral("not registered with the port mapper");
  }
  return true;
}

// False only when another gateway is registered and answers. Without a port mapper the result is
// true: the gateway still serves clients that are given its port, and `registration_` tells the
// operator why it is not registered.
bool Vxi11Gateway::Register(QString* error) {
  sockaddr_in mapper{};
  mapper.sin_family = AF_INET;
  mapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const quint16 held = pmap_getport(&mapper, DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP);
  // Nothing registered is an answer; anything else that gives no port is no port mapper.
  if (held == 0 && rpc_createerr.cf_stat != RPC_PROGNOTREGISTERED) {
    registration_ = QStringLiteral("not registered: no port mapper answers");
    return true;
  }
  if (held != 0 && !options_.replaceRegistration && SomeoneAnswersOn(held)) {
    *error = QStringLiteral(
                 "the port mapper already names a VXI-11 gateway on port %1, and it answers: "
                 "another corvload-sim or instrument server is running. Stop it, serve on a "
                 "port of your own with --vxi11=PORT (not registered), or take the "
                 "registration over with --replace-registration")
                 .arg(held);
    return false;
  }
  // A registration left by a gateway that is gone (or one taken over) would shadow this one.
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  pmap_unset(DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
  // pmap_set() refuses a program and version that are already mapped, so the old entries have to
  // be gone by now. `registered_` needs both channels to succeed.
  registered_ = pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, Port()) &&
                pmap_set(DEVICE_ASYNC, DEVICE_ASYNC_VERSION, IPPROTO_TCP, abort_->Port());
  registration_ = registered_ ? QStringLiteral("registered with the port mapper")
                              : QStringLiteral("not registered: no port mapper answers");
  return true;
}

void Vxi11Gateway::Unregister() {
  if (!registered_) return;
  registered_ = false;
  // Only a registration that is still this gateway's: another may have taken it over.
  sockaddr_in mapper{};
  mapper.sin_family = AF_INET;
  mapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port() is read from the running core server, so this has to happen before Stop() resets it;
  // afterwards it would be 0 and match no registration.
  if (pmap_getport(&mapper, DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP) != Port()) return;
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  pmap_unset(DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
}

// Unregisters first, while the ports are still known. Waiting calls are dropped without an answer,
// as their connections went with the core server. A second call finds nothing left to do.
void Vxi11Gateway::Stop() {
  Unregister();
  core_.reset();
  abort_.reset();
  answer_ = nullptr;
  waiting_.clear();
  deadline_.stop();
}

QString Vxi11Gateway::Describe() const {
  QStringList devices;
  for (int a : addresses_) devices << QStringLiteral("gpib0,%1").arg(a);
  if (!addresses_.empty()) devices << QStringLiteral("inst0");
  const QString host = BracketedHost(options_.address.toString());
  return QStringLiteral("VXI-11 gateway on %1:%2, devices %3, %4")
      .arg(host)
      .arg(Port())
      .arg(devices.join(' '), registration_);
}

QStringList Vxi11Gateway::Reach() const {
  const QString host = ReachableHost(options_.address);
  // With no instruments, 7 merely fills in the sample resource string.
  const int address = addresses_.empty() ? 7 : addresses_.front();
  QStringList lines{
      QStringLiteral("Corvload interface: vxi11://%1:%2/gpib0").arg(host).arg(Port())};
  if (registered_) {
    lines << QStringLiteral("pyvisa resource:    TCPIP::%1::gpib0,%2::INSTR").arg(host).arg(address)
          << QStringLiteral("lxi command:        lxi scpi -a %1 \"*IDN?\"").arg(host);
    return lines;
  }
  const QString why =
      QStringLiteral(
          "(none: pyvisa-py and lxi find a VXI-11 core only through the port mapper, "
          "and this gateway is %1)")
          .arg(options_.port ? QStringLiteral("on a fixed port; start it with plain --vxi11 and "
                                              "rpcbind running")
                             : QStringLiteral("not registered; start rpcbind first"));
  lines << QStringLiteral("pyvisa resource:    ") + why
        << QStringLiteral("lxi command:        ") + why;
  return lines;
}

// Attempts keep the link's id and call this on every try, because the link may have been destroyed
// while they waited.
Vxi11Gateway::Link* Vxi11Gateway::Find(long id) {
  const auto it = links_.find(id);
  return it == links_.end() ? nullptr : &it->second;
}

// Locks belong to the instrument address, so links to the same instrument compete. If link 3 holds
// address 7, link 3 itself gets Free; link 5 gets Refused, or Wait if it set the wait flag, until
// `last` turns that into Refused too.
Vxi11Gateway::LockState Vxi11Gateway::CheckLock(const Link& link, const IoArgs& io,
                                                bool last) const {
  const auto it = locks_.find(link.address);
  if (it == locks_.end() || it->second == io.link) return LockState::Free;
  // Another link holds it: the call waits for it when it asks to and has time left.
  return (io.flags & kFlagWaitLock) != 0 && !last ? LockState::Wait : LockState::Refused;
}

// `timeoutMs` is the call's lock timeout, cut to a minute; a read sets a new deadline once it is
// past the lock. `failure` builds an error reply in the shape of this call, for Abort(). With a
// timeout of 0 the first attempt is normally also the last.
void Vxi11Gateway::Run(quint64 connection, std::uint32_t xid, long link, std::uint32_t timeoutMs,
                       Attempt attempt, std::function<QByteArray(long)> failure) {
  Waiting w;
  w.connection = connection;
  w.xid = xid;
  w.link = link;
  w.deadline = Now() + milliseconds(std::min(timeoutMs, kLongestWaitMs));
  w.attempt = std::move(attempt);
  w.failure = std::move(failure);
  if (const std::optional<Outcome> outcome = w.attempt(w, w.deadline <= Now())) {
    Send(Channel::Core, connection, xid, *outcome);
  } else {
    waiting_.push_back(std::move(w));
  }
  // What this call changed (data written, a lock released) may end another's wait.
  Retry();
}

void Vxi11Gateway::Retry() {
  // Answers go out only after the walk: sending can serve the client's next call or close its
  // connection, and either changes `waiting_` under the loop.
  std::vector<std::pair<Waiting, Outcome>> done;
  // Calls are kept in order of arrival, so a freed lock goes to the one that has waited longest.
  // An attempt told that it is the last must give an outcome, unless it has moved its own deadline
  // as Read() does; otherwise the call would never end.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (std::optional<Outcome> outcome = it->attempt(*it, it->deadline <= Now())) {
      done.emplace_back(std::move(*it), std::move(*outcome));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [call, outcome] : done) Send(Channel::Core, call.connection, call.xid, outcome);
  if (waiting_.empty()) {
    deadline_.stop();
    return;
  }
  const auto next =
      std::min_element(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
        return a.deadline < b.deadline;
      })->deadline;
  // The cast drops fractions: with 2.4 ms left it gives 2, and the timer would fire before the
  // deadline and find the call not yet due. The added millisecond makes it 3.
  const auto wait = std::chrono::duration_cast<milliseconds>(next - Now()) + milliseconds(1);
  deadline_.start(std::max(wait, milliseconds(0)));
}

void Vxi11Gateway::CreateLink(quint64 connection, std::uint32_t xid, const CreateLinkArgs& args) {
  static const QRegularExpression gpib(QStringLiteral(R"(^gpib0,(\d{1,2})$)"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QString name = QString::fromLatin1(args.device);
  const QRegularExpressionMatch m = gpib.match(name);
  // -1 marks a name that is not served and is refused without asking the bus. A well-formed
  // address with no instrument, say gpib0,25, goes as far as viOpen, whose status becomes the
  // error.
  int address = -1;
  if (m.hasMatch()) {
    address = m.captured(1).toInt();
  } else if (name.compare(QStringLiteral("inst0"), Qt::CaseInsensitive) == 0 &&
             !addresses_.empty()) {
    address = addresses_.front();
  }
  // The fields are sent in the order the protocol fixes: error, link id, abort port, largest
  // write.
  auto result = [this](long error, long id) {
    return XdrWriter()
        .I32(static_cast<std::int32_t>(error))
        .I32(static_cast<std::int32_t>(id))
        .U32(abort_ ? abort_->Port() : 0)
        .U32(static_cast<std::uint32_t>(options_.maxRecvSize))
        .Bytes();
  };
  Attempt attempt = [this, connection, name, address, args, result](
                        Waiting&, bool last) -> std::optional<Outcome> {
    long error = kDeviceNotAccessible;  // a name this gateway does not serve
    const auto lock = locks_.find(address);
    // create_link has no wait flag here: asking for the lock is enough to wait for it until the
    // lock timeout. Without that request a link to a locked instrument is opened at once, and the
    // lock is checked by its later calls.
    if (address >= 0 && args.lockDevice && lock != locks_.end()) {
      if (!last) return std::nullopt;
      Note([&] {
        return QStringLiteral("create_link %1 -> error %2 (locked by link %3)")
            .arg(name)
            .arg(kDeviceLocked)
            .arg(lock->second);
      });
      return Outcome{result(kDeviceLocked, 0)};
    }
    ViSession session = 0;
    if (address >= 0) {
      const QByteArray resource = GpibResourceName(address);
      error = DeviceErrorForStatus(bus_.viOpen(rm_, resource.constData(), VI_NO_LOCK, 0, &session),
                                   Phase::Opening);
    }
    if (error != 0) {
      Note([&] { return QStringLiteral("create_link %1 -> error %2").arg(name).arg(error); });
      return Outcome{result(error, 0)};
    }
    // Ids count up, so an id that a client still uses after destroy_link does not name a newer
    // link.
    const long id = nextLink_++;
    links_[id] = Link{session, connection, name, address, {}};
    // The check above and this entry belong to the same attempt, so no other call can take the
    // lock in between.
    if (args.lockDevice) locks_[address] = id;
    Note([&] {
      return QStringLiteral("create_link %1 -> link %2%3")
          .arg(name)
          .arg(id)
          .arg(args.lockDevice ? QStringLiteral(" (locked)") : QString());
    });
    return Outcome{result(0, id)};
  };
  // The 0 says that the waiting call has no link yet; ConnectionClosed() finds it by its
  // connection.
  Run(connection, xid, 0, args.lockTimeout, std::move(attempt),
      [result](long error) { return result(error, 0); });
}

void Vxi11Gateway::Write(quint64 connection, std::uint32_t xid, const IoArgs& io,
                         const QByteArray& data) {
  const bool end = (io.flags & kFlagEnd) != 0;
  // Logs the call and builds its reply; any error reports 0 bytes taken. `owed` is time the bus
  // counted instead of sleeping, and it travels with the answer.
  auto done = [this, io, data, end](long error, milliseconds owed = milliseconds(0)) {
    Note([&] {
      return QStringLiteral("device_write link %1 %2%3 -> %4")
          .arg(io.link)
          .arg(Quoted(data), end ? QStringLiteral(" END") : QString(), ErrorText(error));
    });
    const auto size = error == 0 ? static_cast<std::uint32_t>(data.size()) : 0;
    return Outcome{WriteResult(error, size), owed};
  };
  Attempt attempt = [this, io, data, end, done](Waiting&, bool last) -> std::optional<Outcome> {
    Link* link = Find(io.link);
    if (link == nullptr) return done(kInvalidLink);
    switch (CheckLock(*link, io, last)) {
      case LockState::Wait:
        return std::nullopt;
      case LockState::Refused:
        return done(kDeviceLocked);
      case LockState::Free:
        break;
    }
    long error = 0;
    // With 15 MiB kept, a further chunk of 2 MiB passes the limit: both are discarded, and the
    // next chunk starts a new message.
    if (link->pending.size() + data.size() > kLargestMessage) {
      // A message that never ends is not kept for ever: it is lost, and the client told.
      link->pending.clear();
      error = kOutOfResources;
    } else if (!end) {
      // Answered as a success although the bus has seen nothing yet. An error from the instrument
      // shows up with the chunk that carries END.
      link->pending += data;
    } else {
      // A message in one chunk, the usual case, is written as it came.
      const QByteArray message =
          link->pending.isEmpty() ? data : std::exchange(link->pending, {}) + data;
      // Set before each use, because reads and writes share the link's session and each leaves its
      // own timeout there. The kept chunks have already been taken out of `pending`, so a failed
      // write does not leak into the next message.
      bus_.viSetAttribute(link->session, VI_ATTR_TMO_VALUE, std::min(io.ioTimeout, kLongestWaitMs));
      ViUInt32 written = 0;
      const ViStatus status =
          bus_.viWrite(link->session, reinterpret_cast<const ViByte*>(message.constData()),
                       static_cast<ViUInt32>(message.size()), &written);
      error = DeviceErrorForStatus(status, Phase::Open);
    }
    return done(error, waits_ ? waits_->Take() : milliseconds(0));
  };
  Run(connection, xid, io.link, io.lockTimeout, std::move(attempt),
      [](long error) { return WriteResult(error, 0); });
}

void Vxi11Gateway::Read(quint64 connection, std::uint32_t xid, const IoArgs& io,
                        std::uint32_t requestSize) {
  Attempt attempt = [this, io, requestSize](Waiting& w, bool last) -> std::optional<Outcome> {
    Link* link = Find(io.link);
    if (link == nullptr) return Outcome{ReadResult(kInvalidLink, 0, {})};
    // Checked until passed and then not again: a read that waits for data goes on even if another
    // link takes the lock meanwhile.
    if (!w.lockPassed) {
      const LockState lock = CheckLock(*link, io, last);
      if (lock == LockState::Wait) return std::nullopt;
      if (lock == LockState::Refused) {
        Note([&] {
          return QStringLiteral("device_read link %1 %2 -> error %3 (locked)")
              .arg(io.link)
              .arg(requestSize)
              .arg(kDeviceLocked);
        });
        return Outcome{ReadResult(kDeviceLocked, 0, {})};
      }
      // Past the lock, the read's own timeout starts.
      w.lockPassed = true;
      w.deadline = Now() + milliseconds(std::min(io.ioTimeout, kLongestWaitMs));
      // Worked out again because the old value was about the lock timeout. A read with lock
      // timeout 0 and I/O timeout 2000 arrives as `last` but still has two seconds to wait for
      // data.
      last = w.deadline <= Now();
    }
    const unsigned long size = std::min<unsigned long>(requestSize, kLargestRead);
    const auto left = std::chrono::duration_cast<milliseconds>(w.deadline - Now());
    // The last try only looks for data that is already there; earlier ones offer the bus the time
    // left.
    bus_.viSetAttribute(link->session, VI_ATTR_TMO_VALUE,
                        last ? 0 : static_cast<ViAttrState>(std::max<long long>(left.count(), 0)));
    QByteArray data(static_cast<qsizetype>(size), '\0');
    ViUInt32 got = 0;
    const ViStatus status = bus_.viRead(link->session, reinterpret_cast<ViByte*>(data.data()),
                                        static_cast<ViUInt32>(size), &got);
    // When the bus counts its waits, a timed-out read comes back at once with time owed, time that
    // has not really passed, so the call is set aside. When the bus sleeps itself nothing is owed,
    // the timeout is real and it is answered.
    const milliseconds owed = waits_ ? waits_->Take() : milliseconds(0);
    // Nothing to answer yet: the read waits for data, or for its timeout, aside.
    if (status == VI_ERROR_TMO && !last && owed.count() > 0) return std::nullopt;
    data.truncate(got);
    // Stays 0 when the data stops for neither reason. A request for 4 MiB is cut to 1 MiB, and a
    // full buffer then ends neither the message nor the request, so the client has to read on.
    long reason = 0;
    if (status == VI_SUCCESS || status == VI_SUCCESS_TERM_CHAR) {
      reason = kReasonEnd;
    } else if (status == VI_SUCCESS_MAX_CNT && size == requestSize) {
      reason = kReasonRequestCount;
    }
    Note([&] {
      return QStringLiteral("device_read link %1 %2 -> %3%4 (status %5)")
          .arg(io.link)
          .arg(requestSize)
          .arg(Quoted(data), reason == kReasonEnd ? QStringLiteral(" END") : QString())
          .arg(Status(status));
    });
    // A read that timed out has already spent its time waiting, so nothing more is owed for it.
    return Outcome{ReadResult(DeviceErrorForStatus(status, Phase::Open), reason, data),
                   status == VI_ERROR_TMO ? milliseconds(0) : owed};
  };
  Run(connection, xid, io.link, io.lockTimeout, std::move(attempt),
      [](long error) { return ReadResult(error, 0, {}); });
}

void Vxi11Gateway::GoToLocal(quint64 connection, std::uint32_t xid, const IoArgs& io) {
  Attempt attempt = [this, io](Waiting&, bool last) -> std::optional<Outcome> {
    Link* link = Find(io.link);
    if (link == nullptr) return Outcome{ErrorResult(kInvalidLink)};
    switch (CheckLock(*link, io, last)) {
      case LockState::Wait:
        return std::nullopt;
      case LockState::Refused:
        return Outcome{ErrorResult(kDeviceLocked)};
      case LockState::Free:
        break;
    }
    bus_.viSetAttribute(link->session, VI_ATTR_TMO_VALUE, std::min(io.ioTimeout, kLongestWaitMs));
    // Sends the instrument back to local control and releases the remote enable line.
    const ViStatus status = bus_.viGpibControlREN(link->session, VI_GPIB_REN_DEASSERT_GTL);
    Note([&] {
      return QStringLiteral("device_local link %1 -> status %2").arg(io.link).arg(Status(status));
    });
    return Outcome{ErrorResult(DeviceErrorForStatus(status, Phase::Open))};
  };
  Run(connection, xid, io.link, io.lockTimeout, std::move(attempt), ErrorResult);
}

void Vxi11Gateway::Lock(quint64 connection, std::uint32_t xid, const IoArgs& io) {
  Attempt attempt = [this, io](Waiting&, bool last) -> std::optional<Outcome> {
    Link* link = Find(io.link);
    long error = 0;
    if (link == nullptr) {
      error = kInvalidLink;
    } else if (const LockState lock = CheckLock(*link, io, last); lock == LockState::Wait) {
      return std::nullopt;
    } else if (lock == LockState::Refused) {
      error = kDeviceLocked;
    } else {
      // Stored by address, so it holds off the other links to this instrument, including those
      // opened later.
      locks_[link->address] = io.link;
    }
    Note([&] {
      return QStringLiteral("device_lock link %1 -> %2").arg(io.link).arg(ErrorText(error));
    });
    return Outcome{ErrorResult(error)};
  };
  Run(connection, xid, io.link, io.lockTimeout, std::move(attempt), ErrorResult);
}

// Never waits, so it returns its reply directly instead of going through Run(). Only the holder
// can unlock; for another link, or when there is no lock, the answer is that none is held.
QByteArray Vxi11Gateway::Unlock(long id) {
  const Link* link = Find(id);
  long error = 0;
  if (link == nullptr) {
    error = kInvalidLink;
  } else if (const auto it = locks_.find(link->address); it == locks_.end() || it->second != id) {
    error = kNoLockHeld;
  } else {
    locks_.erase(it);
  }
  Note([&] { return QStringLiteral("device_unlock link %1 -> %2").arg(id).arg(ErrorText(error)); });
  // Whoever waits for this lock gets it now, not only at its deadline.
  if (error == 0) Retry();
  return ErrorResult(error);
}

// Callers run Retry() afterwards, once their own changes to the links are complete.
void Vxi11Gateway::ReleaseLocksOf(long id) {
  std::erase_if(locks_, [id](const auto& entry) { return entry.second == id; });
}

QByteArray Vxi11Gateway::DestroyLink(long id) {
  Link* link = Find(id);
  if (link == nullptr) {
    Note([&] {
      return QStringLiteral("destroy_link link %1 -> error %2").arg(id).arg(kInvalidLink);
    });
    return ErrorResult(kInvalidLink);
  }
  // The session is read from the link, so it is closed before the entry is erased.
  bus_.viClose(link->session);
  links_.erase(id);
  ReleaseLocksOf(id);
  Note([&] { return QStringLiteral("destroy_link link %1 -> ok").arg(id); });
  // Lets calls that waited for the link's lock go on. Calls still waiting on the link itself no
  // longer find it and are answered as having an invalid link.
  Retry();
  return ErrorResult(0);
}

// Arrives on the abort channel, while the calls it ends are answered on the core channel. It
// reaches calls set aside in `waiting_`, and succeeds even if there are none. The link, its lock
// and its kept chunks stay as they are.
QByteArray Vxi11Gateway::Abort(long id) {
  if (Find(id) == nullptr) return ErrorResult(kInvalidLink);
  // The call in progress on the link ends at once, as aborted.
  // Taken out first and answered after: sending can change `waiting_` (see Retry).
  std::vector<Waiting> aborted;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->link != id) {
      ++it;
      continue;
    }
    aborted.push_back(std::move(*it));
    it = waiting_.erase(it);
  }
  for (const Waiting& call : aborted) {
    Send(Channel::Core, call.connection, call.xid, Outcome{call.failure(kAbort)});
  }
  Note([&] { return QStringLiteral("device_abort link %1 -> ok").arg(id); });
  return ErrorResult(0);
}

void Vxi11Gateway::ConnectionClosed(quint64 connection) {
  // Removed before the Retry() below, which could otherwise let a waiting create_link open and
  // lock a link for a client that has gone.
  std::erase_if(waiting_, [connection](const Waiting& w) { return w.connection == connection; });
  for (auto it = links_.begin(); it != links_.end();) {
    if (it->second.connection != connection) {
      ++it;
      continue;
    }
    Note([&] {
      return QStringLiteral("connection closed: link %1 (%2) destroyed")
          .arg(it->first)
          .arg(it->second.device);
    });
    bus_.viClose(it->second.session);
    // Uses the id from the entry, so it has to come before the erase.
    ReleaseLocksOf(it->first);
    it = links_.erase(it);
  }
  Retry();
}

}  // namespace corvload::sim
