#pragma once
// A listening TCP socket for the simulator's services that goes on serving through the
// open-file limit. Qt's own server retries a failed accept at every turn of the event loop
// while the limit lasts (100 % processor) and tells nobody; here, when a connection cannot be
// accepted for want of a descriptor, the connections waiting in the backlog are refused
// (each accepted on a descriptor kept in reserve for this and closed at once, so that the
// client learns it is refused instead of waiting), and accepting starts again a moment later,
// or as soon as one of the service's own connections closes.
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/unique_fd.h"

class QSocketNotifier;
class QTcpSocket;

namespace corvload::sim {

class Listener : public QObject {
 public:
  // Each accepted connection, without a parent: the service owns it.
  using OnConnection = std::function<void(QTcpSocket*)>;

  explicit Listener(OnConnection onConnection, QObject* parent = nullptr);
  ~Listener() override;

  bool Listen(const QHostAddress& address, quint16 port, QString* error);
  bool IsListening() const { return server_.isListening(); }
  quint16 Port() const { return server_.serverPort(); }
  void Close();

  // One of the service's connections closed: a descriptor is free again.
  void Freed();
  // Connections refused so far for want of a descriptor.
  int Refused() const { return refused_; }

 private:
  void Accept();
  void Refuse();

  OnConnection onConnection_;
  QTcpServer server_;  // binds and listens; its own accepting stays paused
  std::unique_ptr<QSocketNotifier> notifier_;
  UniqueFd reserve_;
  int refused_ = 0;
  QTimer retry_;
};

}  // namespace corvload::sim
