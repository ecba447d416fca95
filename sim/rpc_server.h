#pragma once
// An ONC RPC server over TCP on the event loop: each connection's records are assembled
// without blocking, so a client that sends half a record, or nothing, costs only its own
// connection. A connection with a call in progress is not read until that call is answered
// and its answer has left, which bounds what one client can make the server hold: one record
// of at most `largestRecord` bytes in, one answer out. A record still incomplete
// `recordTimeLimit` after its first byte ends its connection.
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "sim/rpc_record.h"

class QTcpSocket;

namespace corvload::sim {

class Listener;

class RpcServer : public QObject {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Limits {
    qsizetype largestRecord = 1 << 20;
    std::chrono::milliseconds recordTimeLimit{10000};
  };
  // A whole record from a connection. The server reads nothing more from that connection
  // until Answer() is called for it (at once or later).
  using RecordHandler = std::function<void(quint64 connection, const QByteArray& record)>;
  using ClosedHandler = std::function<void(quint64 connection)>;

  RpcServer(Limits limits, RecordHandler onRecord, ClosedHandler onClosed, Clock clock = {});
  ~RpcServer() override;

  bool Listen(const QHostAddress& address, quint16 port, QString* error);
  quint16 Port() const;
  void Close();

  // The answer to the connection's record in progress (empty: none is sent); the connection is
  // read again once it has left. Nothing happens for a connection that has gone.
  void Answer(quint64 connection, const QByteArray& reply);
  // Ends connections whose record has been incomplete for longer than the limit; the server
  // calls it every second, tests when their clock has moved.
  void DropStalledConnections();
  std::size_t ConnectionCount() const { return connections_.size(); }

 private:
  struct Connection {
    QTcpSocket* socket = nullptr;
    RecordReader reader;
    bool busy = false;     // a record is being answered
    bool serving = false;  // Serve() is on the stack for it
    std::optional<std::chrono::steady_clock::time_point> partialSince;
  };
  void Accept(QTcpSocket* socket);
  void Serve(quint64 id);
  void Drop(quint64 id);

  Limits limits_;
  RecordHandler onRecord_;
  ClosedHandler onClosed_;
  Clock clock_;
  std::unique_ptr<Listener> listener_;
  std::map<quint64, std::unique_ptr<Connection>> connections_;
  quint64 nextId_ = 1;
  QTimer sweep_;
};

}  // namespace corvload::sim
