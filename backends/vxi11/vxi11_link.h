#pragma once
// One VXI-11 link to one device ("gpib0,7", "inst0") on the core channel of a gateway or an
// instrument. Every call returns a VISA status within the session's timeout and a margin; the
// link is destroyed when it is closed or dropped, whatever happened before. A call that gets
// no usable reply in that time (silence, a flood, a reply that cannot be understood) drops the
// connection, and with it the link and its lock on the gateway's side.
#include <QString>
#include <chrono>
#include <memory>

#include "backends/vxi11/vxi11_status.h"
#include "visa/visa.h"

namespace corvload::vxi11 {

class RpcClient;

struct Endpoint {
  QString host;
  quint16 port = 0;  // 0: ask the port mapper
  quint16 portMapperPort = 111;
};

struct Timing {
  // How long opening a link may take: the session's timeout before one is set.
  std::chrono::milliseconds open{2000};
  // How much longer a call waits for its reply than the device's own timeout, so that the
  // device's timeout always comes first. No call lasts longer than timeout + margin.
  std::chrono::milliseconds margin{2000};
};

// Largest chunk written in one call when the device reports no usable receive size.
inline constexpr ViUInt32 kLargestChunk = 1u << 20;

class Link {
 public:
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Connects and creates the link holding the device's lock, waiting for another link's lock
  // as long as the open may take: a device another program is using is RSRC_LOCKED.
  // On failure `cause` (may be null) says why in the operator's words ("connection refused by
  // 10.0.0.5:1024").
  static ViStatus Open(const Endpoint& endpoint, const QString& device, const Timing& timing,
                       std::unique_ptr<Link>* link, QString* cause = nullptr);

  // The timeouts are the session's in milliseconds; VI_TMO_INFINITE waits for ever.
  ViStatus Write(const ViByte* buf, ViUInt32 count, ViUInt32* written, ViUInt32 timeoutMs);
  ViStatus Read(ViByte* buf, ViUInt32 count, ViUInt32* got, ViUInt32 timeoutMs);
  ViStatus GoToLocal(ViUInt32 timeoutMs);
  // Destroys the link and drops the connection; a second call does nothing.
  void Close(ViUInt32 timeoutMs);

  ViUInt32 ChunkSize() const { return chunk_; }

 private:
  Link(std::unique_ptr<RpcClient> client, long id, ViUInt32 chunk,
       std::chrono::milliseconds margin);
  std::chrono::milliseconds CallLimit(ViUInt32 timeoutMs) const;
  // Remembers a broken connection: every later call then fails at once with CONN_LOST.
  ViStatus Fail(ViStatus status);
  // A call that got no usable reply also drops the connection: what the peer sends later
  // cannot be trusted to belong to the next call.
  ViStatus Fail(NetFailure failure);

  std::unique_ptr<RpcClient> client_;
  long id_;
  ViUInt32 chunk_;
  std::chrono::milliseconds margin_;
  bool lost_ = false;
};

}  // namespace corvload::vxi11
