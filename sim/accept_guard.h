#pragma once
// Keeps a listening QTcpServer serving through the open-file limit. When a connection cannot
// be accepted for want of a descriptor, Qt stops accepting and says so once; the guard then
// refuses the connections waiting in the backlog (accepts each on a descriptor kept in
// reserve for this, and closes it at once, so the client learns it is refused instead of
// waiting), and accepts again a moment later or as soon as one of the service's own
// connections closes.
#include <QAbstractSocket>
#include <QObject>
#include <QTimer>

class QTcpServer;

namespace corvload::sim {

class AcceptGuard : public QObject {
 public:
  explicit AcceptGuard(QTcpServer* server);
  ~AcceptGuard() override;

  // One of the service's connections closed: a descriptor is free again.
  void Freed();
  // Connections refused so far for want of a descriptor.
  int Refused() const { return refused_; }

 private:
  void OnAcceptError(QAbstractSocket::SocketError error);
  void Resume();

  QTcpServer* server_;
  int reserve_ = -1;
  int refused_ = 0;
  QTimer retry_;
};

}  // namespace corvload::sim
