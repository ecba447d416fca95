#include "sim/rpc_server.h"

#include <QTcpSocket>

#include "sim/listener.h"

namespace corvload::sim {

namespace {

// Read from a connection at a time; Qt holds no more than this of what the client sent.
constexpr qsizetype kReadChunk = 64 * 1024;

}  // namespace

RpcServer::RpcServer(Limits limits, RecordHandler onRecord, ClosedHandler onClosed, Clock clock)
    : limits_(limits),
      onRecord_(std::move(onRecord)),
      onClosed_(std::move(onClosed)),
      clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  sweep_.setInterval(1000);
  connect(&sweep_, &QTimer::timeout, this, &RpcServer::DropStalledConnections);
}

RpcServer::~RpcServer() { Close(); }

bool RpcServer::Listen(const QHostAddress& address, quint16 port, QString* error) {
  Close();
  listener_ = std::make_unique<Listener>([this](QTcpSocket* socket) { Accept(socket); });
  if (!listener_->Listen(address, port, error)) {
    *error = address.toString() + ':' + QString::number(port) + ": " + *error;
    listener_.reset();
    return false;
  }
  sweep_.start();
  return true;
}

quint16 RpcServer::Port() const { return listener_ ? listener_->Port() : 0; }

void RpcServer::Close() {
  sweep_.stop();
  for (auto& [id, connection] : connections_) {
    connection->socket->disconnect(this);
    connection->socket->abort();
    connection->socket->deleteLater();
  }
  connections_.clear();
  listener_.reset();
}

void RpcServer::Accept(QTcpSocket* socket) {
  const quint64 id = nextId_++;
  socket->setParent(this);
  socket->setReadBufferSize(kReadChunk);
  // One reply per call, each sent whole: nothing is gained by waiting to join them.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  connections_.emplace(id, std::make_unique<Connection>(Connection{
                               socket, RecordReader(limits_.largestRecord), false, false, {}}));
  connect(socket, &QTcpSocket::readyRead, this, [this, id] { Serve(id); });
  // Queued: flush() in Answer emits both while a handler is still running.
  connect(
      socket, &QTcpSocket::bytesWritten, this, [this, id] { Serve(id); }, Qt::QueuedConnection);
  connect(
      socket, &QTcpSocket::disconnected, this, [this, id] { Drop(id); }, Qt::QueuedConnection);
}

void RpcServer::Serve(quint64 id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  // An answer still leaving holds the next call back: what a client does not read stays
  // with it.
  while (!c.busy && c.socket->bytesToWrite() == 0) {
    if (std::optional<QByteArray> record = c.reader.Next()) {
      c.busy = true;
      c.serving = true;
      onRecord_(id, *record);
      // The handler may have answered and the connection may have gone meanwhile.
      if (connections_.find(id) == connections_.end()) return;
      c.serving = false;
      continue;
    }
    if (c.reader.Refused()) {
      Drop(id);
      return;
    }
    if (!c.reader.Partial()) {
      c.partialSince.reset();
    } else if (!c.partialSince) {
      c.partialSince = clock_();
    }
    if (c.socket->bytesAvailable() == 0) break;
    c.reader.Feed(c.socket->read(std::min(c.socket->bytesAvailable(), kReadChunk)));
  }
}

void RpcServer::Answer(quint64 id, const QByteArray& reply) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  c.busy = false;
  if (!reply.isEmpty()) {
    c.socket->write(FrameRecord(reply));
    // Sent now rather than on the next turn of the event loop: the client waits for it.
    c.socket->flush();
  }
  // Served again from the event loop rather than from inside the handler that answers.
  QMetaObject::invokeMethod(
      this, [this, id] { Serve(id); }, Qt::QueuedConnection);
}

void RpcServer::DropStalledConnections() {
  const auto now = clock_();
  std::vector<quint64> stalled;
  for (const auto& [id, c] : connections_) {
    if (!c->busy && c->partialSince && now - *c->partialSince > limits_.recordTimeLimit) {
      stalled.push_back(id);
    }
  }
  for (const quint64 id : stalled) Drop(id);
}

void RpcServer::Drop(quint64 id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  QTcpSocket* socket = it->second->socket;
  connections_.erase(it);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  if (listener_) listener_->Freed();
  if (onClosed_) onClosed_(id);
}

}  // namespace corvload::sim
