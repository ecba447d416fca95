#pragma once
// One simulated instrument as a raw SCPI socket, the way LAN instruments serve port 5025: each
// line a client sends, up to LF, is one program message, and each answer goes back with its LF.
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "link/simulated_visa.h"
#include "sim/call_log.h"
#include "sim/sim_service.h"

class QTcpServer;
class QTcpSocket;

namespace corvload::sim {

class ScpiSocketService : public QObject, public SimService {
 public:
  ScpiSocketService(SimulatedVisa& bus, int address, QHostAddress listen, quint16 port,
                    CallLog log = {});
  ~ScpiSocketService() override;

  bool Start(QString* error) override;
  void Stop() override;
  QString Describe() const override;

  quint16 Port() const;

 private:
  void Accept();
  void Serve(QTcpSocket* client);

  SimulatedVisa& bus_;
  int address_;
  QHostAddress listen_;
  quint16 port_;
  CallLog log_;
  QTcpServer* server_ = nullptr;
  ViSession rm_ = 0;
  ViSession session_ = 0;
};

}  // namespace corvload::sim
