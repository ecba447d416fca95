#pragma once
// The simulated bus as a VXI-11 LAN/GPIB gateway: device "gpib0,N" is the instrument at
// address N and "inst0" the one at the lowest address, the way an LXI instrument names itself.
// Each VXI-11 call becomes the Visa call a gateway would make on its own GPIB board.
//
// Everything runs on the event loop. A call that has to wait (a read with nothing to answer
// yet, a lock another link holds) is put aside and answered when what it waits for comes or
// its timeout does, while other clients are served.
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <vector>

#include "sim/call_log.h"
#include "sim/rpc_server.h"
#include "sim/sim_service.h"
#include "visa/visa.h"

namespace corvload::sim {

class BusWaits;

class Vxi11Gateway : public QObject, public SimService {
 public:
  struct Options {
    QHostAddress address = QHostAddress::LocalHost;
    // None: any free port, registered with the port mapper. A port (0 for any) is served
    // without the port mapper, so that several gateways can run side by side.
    std::optional<quint16> port;
    // What create_link reports as the largest write the device takes in one call. Some
    // devices report 0 or 2^32-1; the gateway then takes writes of up to 1 MiB a call.
    unsigned long maxRecvSize = 1ul << 20;
    // Take over a port mapper registration that another running gateway holds.
    bool replaceRegistration = false;
    std::chrono::milliseconds recordTimeLimit{10000};
    RpcServer::Clock clock;
  };
  enum class Channel { Core, Abort };
  using AnswerSink = std::function<void(Channel, quint64 connection, const QByteArray& reply)>;

  // `waits`: where the bus counts the waits it did not sleep (none: the bus sleeps itself).
  Vxi11Gateway(Visa& bus, BusWaits* waits, std::vector<int> addresses, Options options,
               CallLog log = {});
  ~Vxi11Gateway() override;

  bool Start(QString* error) override;
  void Stop() override;
  QString Describe() const override;
  QStringList Reach() const override;

  quint16 Port() const;
  std::size_t LinkCount() const { return links_.size(); }

  // One call record from a client's connection: decoded, served, and its reply record handed
  // to the sink, at once or when the call's wait is over. Started gateways answer through
  // their sockets; without Start() (tests, fuzzing) the sink set here gets the replies.
  void HandleRecord(Channel channel, quint64 connection, const QByteArray& record);
  void SetAnswerSink(AnswerSink sink) { answer_ = std::move(sink); }
  // The client's connection closed: its links go, with their locks and waiting calls.
  void ConnectionClosed(quint64 connection);

  // Reports a call when the operator asked for it; only then is the text made.
  template <typename MakeText>
  void Note(MakeText makeText) const {
    if (log_) log_(QStringLiteral("vxi11: ") + makeText());
  }

  // What a procedure's attempt gives: the result to send, after `delay`.
  struct Outcome {
    QByteArray result;
    std::chrono::milliseconds delay{0};
  };
  struct Waiting;
  // Tries a call again; a result ends its wait. `last`: its time is up, a result is due.
  using Attempt = std::function<std::optional<Outcome>(Waiting&, bool last)>;
  struct Waiting {
    quint64 connection = 0;
    std::uint32_t xid = 0;
    long link = 0;  // 0: not on a link yet (create_link)
    std::chrono::steady_clock::time_point deadline;
    bool lockPassed = false;  // a call on a locked device got past the lock
    Attempt attempt;
    std::function<QByteArray(long error)> failure;  // the result when the call is aborted
  };

  // The procedures, from the decoded calls (vxi11_procedures.cpp).
  struct CreateLinkArgs {
    bool lockDevice = false;
    std::uint32_t lockTimeout = 0;
    QByteArray device;
  };
  struct IoArgs {
    long link = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t flags = 0;
  };
  void CreateLink(quint64 connection, std::uint32_t xid, const CreateLinkArgs& args);
  void Write(quint64 connection, std::uint32_t xid, const IoArgs& io, const QByteArray& data);
  void Read(quint64 connection, std::uint32_t xid, const IoArgs& io, std::uint32_t requestSize);
  void GoToLocal(quint64 connection, std::uint32_t xid, const IoArgs& io);
  void Lock(quint64 connection, std::uint32_t xid, const IoArgs& io);
  QByteArray Unlock(long link);
  QByteArray DestroyLink(long link);
  QByteArray Abort(long link);
  // The largest call record the gateway takes.
  qsizetype LargestRecord() const;

 private:
  struct Link {
    ViSession session = 0;
    quint64 connection = 0;
    QString device;
    int address = -1;
    QByteArray pending;  // chunks written without END, delivered as one message
  };
  Link* Find(long id);
  enum class LockState { Free, Wait, Refused };
  // Whether a call on `link` may use the device now, as far as its lock goes.
  LockState CheckLock(const Link& link, const IoArgs& io, bool last) const;
  void Run(quint64 connection, std::uint32_t xid, long link, std::uint32_t timeoutMs,
           Attempt attempt, std::function<QByteArray(long)> failure);
  void Retry();
  void Send(Channel channel, quint64 connection, std::uint32_t xid, const Outcome& outcome);
  void ReleaseLocksOf(long id);
  std::chrono::steady_clock::time_point Now() const;
  bool Register(QString* error);
  void Unregister();

  Visa& bus_;
  BusWaits* waits_;
  std::vector<int> addresses_;
  Options options_;
  CallLog log_;
  AnswerSink answer_;
  ViSession rm_ = 0;
  bool busOpen_ = false;
  std::unique_ptr<RpcServer> core_;
  std::unique_ptr<RpcServer> abort_;
  bool registered_ = false;
  QString registration_;
  std::map<long, Link> links_;
  std::map<int, long> locks_;  // address -> the link holding its lock
  long nextLink_ = 1;
  std::list<Waiting> waiting_;
  QTimer deadline_;
};

}  // namespace corvload::sim
