#pragma once
// One simulated instrument as a raw SCPI socket, the way LAN instruments serve port 5025: each
// line a client sends, up to LF, is one program message, and each answer goes back with its LF.
// A client's answer that the instrument delays holds that client's next lines, nobody else's.
// A line longer than kLongestLine ends its connection; while more than kLargestUnsent bytes of
// answers wait for the client to read them, its further lines wait in its own socket.
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "backends/simulated/simulated_visa.h"
#include "sim/call_log.h"
#include "sim/sim_service.h"

class QTcpSocket;

namespace corvload::sim {

class BusWaits;
class Listener;

class ScpiSocketService : public QObject, public SimService {
 public:
  static constexpr qsizetype kLongestLine = 1 << 20;
  static constexpr qsizetype kLargestUnsent = 1 << 20;

  // `waits`: where the bus counts the waits it did not sleep (none: the bus sleeps itself).
  ScpiSocketService(SimulatedVisa& bus, BusWaits* waits, int address, QHostAddress listen,
                    quint16 port, CallLog log = {});
  ~ScpiSocketService() override;

  bool Start(QString* error) override;
  void Stop() override;
  QString Describe() const override;
  QStringList Reach() const override;

  quint16 Port() const;

 private:
  void Accept(QTcpSocket* client);
  void Serve(QTcpSocket* client);

  SimulatedVisa& bus_;
  BusWaits* waits_;
  int address_;
  QHostAddress listen_;
  quint16 port_;
  CallLog log_;
  Listener* listener_ = nullptr;
  ViSession rm_ = 0;
  ViSession session_ = 0;
};

}  // namespace corvload::sim
