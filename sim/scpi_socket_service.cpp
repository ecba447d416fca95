/*
 * Serves one instrument of the simulated bus to TCP clients as lines of text. Start() opens a bus
 * session that all clients share, then the listener; Accept() ties a new socket's signals to
 * Serve(). Serve() writes one line to the bus and reads its whole answer before it takes another,
 * which keeps the clients' answers apart on the shared session. An answer with a delay is sent by
 * a timer, which then calls Serve() again for the lines that came in meanwhile.
 */
#include "sim/scpi_socket_service.h"

#include <QTcpSocket>
#include <QTimer>

#include "sim/bus_waits.h"
#include "sim/listener.h"
#include "visa/gpib_resource.h"

namespace corvload::sim {

namespace {

// Long enough for any reply delay a bus description sets; the answer is known to be coming.
constexpr ViAttrState kReplyWaitMs = 60000;
// The size of one bus read, not a limit on the answer: 10000 bytes are put together from reads of
// 4096, 4096 and 1808.
constexpr ViUInt32 kReadChunk = 4096;
// Set on a client whose answer waits for the instrument's reply delay.
constexpr char kWaiting[] = "corvload-waiting";

}  // namespace

ScpiSocketService::ScpiSocketService(SimulatedVisa& bus, BusWaits* waits, int address,
                                     QHostAddress listen, quint16 port, CallLog log)
    : bus_(bus),
      waits_(waits),
      address_(address),
      listen_(std::move(listen)),
      port_(port),
      log_(std::move(log)) {}

ScpiSocketService::~ScpiSocketService() { Stop(); }

// The listener's port while there is one, otherwise the port asked for.
quint16 ScpiSocketService::Port() const { return listener_ ? listener_->Port() : port_; }

bool ScpiSocketService::Start(QString* error) {
  if (bus_.InstrumentAt(address_) == nullptr) {
    *error = QStringLiteral("SCPI socket: no instrument at address %1").arg(address_);
    return false;
  }
  const QByteArray resource = GpibResourceName(address_);
  if (bus_.viOpenDefaultRM(&rm_) < VI_SUCCESS ||
      bus_.viOpen(rm_, resource.constData(), VI_NO_LOCK, 0, &session_) < VI_SUCCESS) {
    *error = QStringLiteral("SCPI socket: the simulated bus cannot be opened");
    return false;
  }
  listener_ = new Listener([this](QTcpSocket* client) { Accept(client); }, this);
  QString why;
  if (!listener_->Listen(listen_, port_, &why)) {
    *error = QStringLiteral("SCPI socket on %1:%2: %3").arg(listen_.toString()).arg(port_).arg(why);
    delete listener_;
    listener_ = nullptr;
    return false;
  }
  return true;
}

void ScpiSocketService::Stop() {
  if (listener_ == nullptr) return;
  delete listener_;
  listener_ = nullptr;
  bus_.viClose(rm_);
}

QString ScpiSocketService::Describe() const {
  return QStringLiteral("SCPI socket on %1:%2, instrument at address %3")
      .arg(listen_.toString())
      .arg(Port())
      .arg(address_);
}

QStringList ScpiSocketService::Reach() const {
  const QString host = ReachableHost(listen_);
  return {
      QStringLiteral("Corvload interface: (none: Corvload reaches instruments through a GPIB "
                     "board; use the VXI-11 gateway or the Prologix adapter)"),
      QStringLiteral("pyvisa resource:    TCPIP::%1::%2::SOCKET (read and write termination "
                     "\"\\n\")")
          .arg(host)
          .arg(Port()),
      QStringLiteral("lxi command:        lxi scpi --raw -a %1 -p %2 \"*IDN?\"")
          .arg(host)
          .arg(Port()),
  };
}

void ScpiSocketService::Accept(QTcpSocket* client) {
  client->setParent(this);
  // Qt keeps no more of a client's bytes than the longest line and its LF.
  client->setReadBufferSize(kLongestLine + 1);
  if (log_) log_(QStringLiteral("socket: client %1 connected").arg(client->peerPort()));
  connect(client, &QTcpSocket::readyRead, this, [this, client] { Serve(client); });
  connect(client, &QTcpSocket::bytesWritten, this, [this, client] { Serve(client); });
  // Runs for an aborted socket too. deleteLater() keeps the socket alive until control is back in
  // the event loop, because Serve() may still be on the stack for it. A client can also leave
  // after Stop(), when there is no listener to tell.
  connect(client, &QTcpSocket::disconnected, this, [this, client] {
    client->disconnect(this);
    client->deleteLater();
    if (listener_ != nullptr) listener_->Freed();
  });
}

void ScpiSocketService::Serve(QTcpSocket* client) {
  while (!client->property(kWaiting).toBool() && client->bytesToWrite() <= kLargestUnsent) {
    if (!client->canReadLine()) {
      // The read buffer holds 1048577 bytes, so a line of 1048576 bytes and its LF still fits. The
      // same count without an LF can never become a line, as Qt would read no further.
      if (client->bytesAvailable() > kLongestLine) {
        if (log_)
          log_(QStringLiteral("socket: a line longer than %1 bytes; connection closed")
                   .arg(kLongestLine));
        client->abort();
      }
      return;
    }
    const QByteArray line = client->readLine();
    ViUInt32 written = 0;
    const ViStatus status = bus_.viWrite(session_, reinterpret_cast<const ViByte*>(line.data()),
                                         static_cast<ViUInt32>(line.size()), &written);
    QByteArray answer;
    // A command that is no query leaves no response; reading after it would only run into the
    // timeout.
    if (status >= VI_SUCCESS && bus_.InstrumentAt(address_)->HasResponse()) {
      bus_.viSetAttribute(session_, VI_ATTR_TMO_VALUE, kReplyWaitMs);
      ViStatus read = VI_SUCCESS_MAX_CNT;
      while (read == VI_SUCCESS_MAX_CNT) {
        QByteArray part(kReadChunk, '\0');
        ViUInt32 got = 0;
        read = bus_.viRead(session_, reinterpret_cast<ViByte*>(part.data()), kReadChunk, &got);
        answer += part.left(got);
      }
    }
    if (log_) log_(QStringLiteral("socket: %1 -> %2").arg(Quoted(line), Quoted(answer)));
    const std::chrono::milliseconds delay = waits_ ? waits_->Take() : std::chrono::milliseconds(0);
    if (delay.count() <= 0) {
      // Handed to the system at once: left to Qt's next turn, answers were seen to stay in its
      // buffer for good once the client's read buffer had filled.
      client->write(answer);
      client->flush();
      continue;
    }
    // The instrument's reply delay holds this client only.
    client->setProperty(kWaiting, true);
    // With the client as context object, the timer's function is not run once the socket has been
    // deleted.
    QTimer::singleShot(delay, client, [this, client, answer] {
      client->setProperty(kWaiting, false);
      client->write(answer);
      client->flush();
      Serve(client);
    });
    return;
  }
}

}  // namespace corvload::sim
