#pragma once
// The simulated bus as a VXI-11 LAN/GPIB gateway: device "gpib0,N" is the instrument at
// address N and "inst0" the one at the lowest address, the way an LXI instrument names itself.
// Each VXI-11 call becomes the Visa call a gateway would make on its own GPIB board.
#include <sys/select.h>

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "link/visa.h"
#include "sim/call_log.h"
#include "sim/sim_service.h"

class QSocketNotifier;

namespace corvload::sim {

class Vxi11Gateway : public QObject, public SimService {
 public:
  struct Options {
    QHostAddress address = QHostAddress::LocalHost;
    // None: any free port, registered with the port mapper. A port (0 for any) is served
    // without the port mapper, so that several gateways can run side by side.
    std::optional<quint16> port;
    // What create_link reports as the largest write the device takes in one call. Some
    // devices report 0 or 2^32-1; the gateway takes any size whatever it reports.
    unsigned long maxRecvSize = 1ul << 20;
  };

  // `addresses`: the bus's instruments, for inst0 and the description.
  Vxi11Gateway(Visa& bus, std::vector<int> addresses, Options options, CallLog log = {});
  ~Vxi11Gateway() override;

  bool Start(QString* error) override;
  void Stop() override;
  QString Describe() const override;

  quint16 Port() const { return port_; }
  std::size_t LinkCount() const { return links_.size(); }

  // The core channel's calls, from the RPC dispatch. `connection` is the client's socket.
  struct ReadReply {
    long error = 0;
    long reason = 0;
    QByteArray data;
  };
  long CreateLink(const char* device, int connection, long* id, unsigned long* maxRecvSize,
                  unsigned short* abortPort);
  long Write(long id, const QByteArray& data, bool end, unsigned long ioTimeout,
             unsigned long* accepted);
  ReadReply Read(long id, unsigned long requestSize, unsigned long ioTimeout);
  long GoToLocal(long id, unsigned long ioTimeout);
  long DestroyLink(long id);
  // Reports a call when the operator asked for it; only then is the text made.
  template <typename MakeText>
  void Note(MakeText makeText) const {
    if (log_) log_(QStringLiteral("vxi11: ") + makeText());
  }

 private:
  struct Link {
    ViSession session = 0;
    int connection = -1;
    QString device;
    QByteArray pending;  // chunks written without END, delivered as one message
  };
  // One notifier per socket libtirpc's server watches; sockets it closed lose their links.
  void SyncWatchedSockets();
  void Serve(int fd);
  int Listen(quint16 port, QString* error);
  Link* Find(long id);

  Visa& bus_;
  std::vector<int> addresses_;
  Options options_;
  CallLog log_;
  ViSession rm_ = 0;
  quint16 port_ = 0;
  quint16 abortPort_ = 0;
  bool registered_ = false;
  QString registration_;
  bool started_ = false;
  std::map<long, Link> links_;
  long nextLink_ = 1;
  std::map<int, QSocketNotifier*> watched_;
  // libtirpc's socket set as watched_ last saw it.
  fd_set watchedSet_{};
  int watchedMaxFd_ = -1;
};

}  // namespace corvload::sim
