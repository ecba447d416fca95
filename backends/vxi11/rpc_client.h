#pragma once
// An ONC RPC client on a TCP connection that is made within a time limit: libtirpc's own
// clnt_create may wait minutes for a host that does not answer. Every call has one deadline
// too: libtirpc's timeout only limits each wait for bytes, so a peer that keeps sending
// (replies to other calls, records nobody can decode, a fragment that never ends) would keep
// a call going for ever. A call that reaches its deadline shuts the connection down.
#include <rpc/rpc.h>

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "backends/vxi11/vxi11_status.h"

namespace corvload::vxi11 {

class RpcClient {
 public:
  ~RpcClient();
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;

  // Connects to HOST:PORT for the program and version; nothing, with the failure, when the
  // host cannot be reached before the time is up.
  static std::unique_ptr<RpcClient> Connect(const QString& host, quint16 port, rpcprog_t program,
                                            rpcvers_t version, std::chrono::milliseconds limit,
                                            NetFailure* failure);

  // Asks the port mapper on HOST:PORTMAPPERPORT where the program's TCP service is; 0, with the
  // failure, when it is not registered or the port mapper cannot be asked.
  static quint16 LookUpPort(const QString& host, quint16 portMapperPort, rpcprog_t program,
                            rpcvers_t version, std::chrono::milliseconds limit,
                            NetFailure* failure);

  // Calls one procedure through an rpcgen stub; the call ends within `limit`, whatever the
  // peer sends. TimedOut when it did not end in time: the connection is then shut down, and
  // every later call fails as Lost.
  template <typename Stub, typename Args, typename Result>
  NetFailure Call(Stub stub, Args* args, Result* result, std::chrono::milliseconds limit) {
    return Within(limit, [&] { return stub(args, result, client_); });
  }

  CLIENT* Handle() { return client_; }

 private:
  class Watchdog;

  RpcClient(CLIENT* client, int fd);
  template <typename F>
  NetFailure Within(std::chrono::milliseconds limit, F call) {
    if (!Arm(limit)) return NetFailure::Lost;
    SetTimeout(limit);
    const clnt_stat status = Guarded(call);
    return Disarm() ? NetFailure::TimedOut : Classify(status);
  }
  // Starts the deadline of a call; false when an earlier one shut the connection down.
  // Disarm says whether the deadline passed before the call ended.
  bool Arm(std::chrono::milliseconds limit);
  bool Disarm();
  // Sets the reply timeout of the calls that follow, when it changes.
  void SetTimeout(std::chrono::milliseconds limit);
  // A peer that has gone makes a write raise SIGPIPE, which must not end the program. A program
  // that ignores SIGPIPE (ours do) needs no guard, and each call saves four system calls. This
  // is decided when the client is made: SIGPIPE must stay ignored while such a client exists.
  template <typename F>
  clnt_stat Guarded(F call) const {
    if (!guardSigpipe_) return call();
    const SigpipeBlock block;
    return call();
  }
  static NetFailure Classify(clnt_stat status);

  struct SigpipeBlock {
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    bool wasBlocked = false;
    bool wasPending = false;
  };

  CLIENT* client_;
  std::unique_ptr<Watchdog> watchdog_;
  bool guardSigpipe_ = true;
  std::optional<std::chrono::milliseconds> timeout_;  // none set yet
};

}  // namespace corvload::vxi11
