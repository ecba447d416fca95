#include "sim/scpi_socket_service.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace corvload::sim {

namespace {

// Long enough for any reply delay a bus description sets; the answer is known to be coming.
constexpr ViAttrState kReplyWaitMs = 60000;
constexpr ViUInt32 kReadChunk = 4096;

}  // namespace

ScpiSocketService::ScpiSocketService(SimulatedVisa& bus, int address, QHostAddress listen,
                                     quint16 port, CallLog log)
    : bus_(bus), address_(address), listen_(std::move(listen)), port_(port), log_(std::move(log)) {}

ScpiSocketService::~ScpiSocketService() { Stop(); }

quint16 ScpiSocketService::Port() const { return server_ ? server_->serverPort() : port_; }

bool ScpiSocketService::Start(QString* error) {
  if (bus_.InstrumentAt(address_) == nullptr) {
    *error = QStringLiteral("SCPI socket: no instrument at address %1").arg(address_);
    return false;
  }
  const QByteArray resource = "GPIB0::" + QByteArray::number(address_) + "::INSTR";
  if (bus_.viOpenDefaultRM(&rm_) < VI_SUCCESS ||
      bus_.viOpen(rm_, resource.constData(), VI_NO_LOCK, 0, &session_) < VI_SUCCESS) {
    *error = QStringLiteral("SCPI socket: the simulated bus cannot be opened");
    return false;
  }
  server_ = new QTcpServer(this);
  if (!server_->listen(listen_, port_)) {
    *error = QStringLiteral("SCPI socket on %1:%2: %3")
                 .arg(listen_.toString())
                 .arg(port_)
                 .arg(server_->errorString());
    return false;
  }
  connect(server_, &QTcpServer::newConnection, this, &ScpiSocketService::Accept);
  return true;
}

void ScpiSocketService::Stop() {
  if (server_ == nullptr) return;
  server_->close();
  delete server_;
  server_ = nullptr;
  bus_.viClose(rm_);
}

QString ScpiSocketService::Describe() const {
  return QStringLiteral("SCPI socket on %1:%2, instrument at address %3")
      .arg(listen_.toString())
      .arg(Port())
      .arg(address_);
}

void ScpiSocketService::Accept() {
  while (QTcpSocket* client = server_->nextPendingConnection()) {
    client->setParent(this);
    if (log_) log_(QStringLiteral("socket: client %1 connected").arg(client->peerPort()));
    connect(client, &QTcpSocket::readyRead, this, [this, client] { Serve(client); });
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
  }
}

void ScpiSocketService::Serve(QTcpSocket* client) {
  while (client->canReadLine()) {
    const QByteArray line = client->readLine();
    ViUInt32 written = 0;
    const ViStatus status = bus_.viWrite(session_, reinterpret_cast<const ViByte*>(line.data()),
                                         static_cast<ViUInt32>(line.size()), &written);
    QByteArray answer;
    if (status >= VI_SUCCESS && bus_.InstrumentAt(address_)->HasResponse()) {
      bus_.viSetAttribute(session_, VI_ATTR_TMO_VALUE, kReplyWaitMs);
      ViStatus read = VI_SUCCESS_MAX_CNT;
      while (read == VI_SUCCESS_MAX_CNT) {
        QByteArray part(kReadChunk, '\0');
        ViUInt32 got = 0;
        read = bus_.viRead(session_, reinterpret_cast<ViByte*>(part.data()), kReadChunk, &got);
        answer += part.left(got);
      }
      client->write(answer);
    }
    if (log_) log_(QStringLiteral("socket: %1 -> %2").arg(Quoted(line), Quoted(answer)));
  }
}

}  // namespace corvload::sim
