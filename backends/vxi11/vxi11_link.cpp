/*
 * Carries reads, writes and go-to-local requests over one VXI-11 core link. Open finds the port if
 * none is given, connects and creates the link within a shared time budget, then hands the RPC
 * client to a new Link. Each later call gives the device its own timeout and waits a margin
 * longer, so the device's answer can arrive before the connection is shut down. Failures pass
 * through Fail, which marks the link lost when it can no longer be used; after that, calls return
 * VI_ERROR_CONN_LOST without touching the network.
 */
#include "backends/vxi11/vxi11_link.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "backends/vxi11/rpc_client.h"
#include "backends/vxi11/vxi11.h"
#include "backends/vxi11/vxi11_status.h"
#include "backends/vxi11/vxi11_wire.h"
#include "common/host_text.h"

namespace corvload::vxi11 {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// VXI-11 carries timeouts as 32-bit milliseconds; VI_TMO_INFINITE is the largest of them.
u_long IoTimeout(ViUInt32 timeoutMs) { return timeoutMs; }

// Why reaching HOST:PORT failed, in the operator's words. `mapper`: it was the port mapper.
QString NetCause(NetFailure failure, const QString& host, quint16 port, bool mapper) {
  const QString where = HostWithPort(host, port) + (mapper ? " (port mapper)" : "");
  switch (failure) {
    case NetFailure::Refused:
      return "connection refused by " + where;
    case NetFailure::HostNotFound:
      return "host " + host + " not found";
    case NetFailure::NoRoute:
      return "no route to host " + host;
    case NetFailure::ConnectTimedOut:
      return "timed out connecting to " + where;
    case NetFailure::NoService:
      return mapper ? "the port mapper on " + host + " has no VXI-11 core registered"
                    : "no VXI-11 core channel on " + where;
    default:
      break;
  }
  // Failures without a wording of their own above take it from the shared table.
  const auto rows = NetFailureTable();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [failure](const NetFailureRow& r) { return r.failure == failure; });
  return (row == rows.end() ? QStringLiteral("network failure")
                            : QString::fromLatin1(row->meaning)) +
         " (" + where + ')';
}

QString DeviceCause(long error, const QString& device) {
  const auto rows = DeviceErrorTable();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [error](const DeviceErrorRow& r) { return r.error == error; });
  return "the gateway refused the link to " + device + ": error " + QString::number(error) +
         (row == rows.end() ? QString() : " (" + QString::fromLatin1(row->meaning) + ')');
}

}  // namespace

Link::Link(std::unique_ptr<RpcClient> client, long id, ViUInt32 chunk, milliseconds margin)
    : client_(std::move(client)), id_(id), chunk_(chunk), margin_(margin) {}

// The margin serves as the timeout here and CallLimit adds it again, so with a margin of 500 ms
// destruction can wait up to 1000 ms for the device.
Link::~Link() { Close(static_cast<ViUInt32>(margin_.count())); }

milliseconds Link::CallLimit(ViUInt32 timeoutMs) const {
  // An infinite timeout still ends: a day is longer than any instrument takes.
  if (timeoutMs == VI_TMO_INFINITE) return std::chrono::hours(24);
  return milliseconds(timeoutMs) + margin_;
}

// Other statuses pass through unchanged, so callers can hand over a device's result without
// testing it first. The client is kept here; Close frees it later without a destroy_link call.
ViStatus Link::Fail(ViStatus status) {
  if (status == VI_ERROR_CONN_LOST) lost_ = true;
  return status;
}

// After a network failure the reply stream can't be relied on, so the client is dropped at once.
// NoService is the exception: the peer did answer, and the connection stays usable unless the
// mapped status says it is lost.
ViStatus Link::Fail(NetFailure failure) {
  if (failure != NetFailure::NoService) {
    lost_ = true;
    client_.reset();
  }
  return Fail(StatusForNetFailure(failure, Phase::Open));
}

ViStatus Link::Open(const Endpoint& endpoint, const QString& device, const Timing& timing,
                    std::unique_ptr<Link>* link, QString* cause) {
  const auto because = [cause](const QString& why) {
    if (cause != nullptr) *cause = why;
  };
  const Clock::time_point start = Clock::now();
  // What remains of the opening budget: with 5000 ms allowed and 1200 ms spent on the port lookup,
  // connecting gets 3800 ms. It never falls below 1 ms, so no later step is given a zero or
  // negative limit.
  const auto left = [&] {
    return std::max(milliseconds(1),
                    timing.open - std::chrono::duration_cast<milliseconds>(Clock::now() - start));
  };
  NetFailure failure = NetFailure::None;
  quint16 port = endpoint.port;
  if (port == 0) {
    port = RpcClient::LookUpPort(endpoint.host, endpoint.portMapperPort, DEVICE_CORE,
                                 DEVICE_CORE_VERSION, timing.open, &failure);
    if (port == 0) {
      because(NetCause(failure, endpoint.host, endpoint.portMapperPort, true));
      return StatusForNetFailure(failure, Phase::Opening);
    }
  }
  std::unique_ptr<RpcClient> client =
      RpcClient::Connect(endpoint.host, port, DEVICE_CORE, DEVICE_CORE_VERSION, left(), &failure);
  if (!client) {
    because(NetCause(failure, endpoint.host, port, false));
    return StatusForNetFailure(failure, Phase::Opening);
  }

  // The parameters point into this array, so it must live until the call returns.
  QByteArray name = device.toLatin1();
  Create_LinkParms parms{};
  parms.clientId = static_cast<long>(getpid());
  parms.lockDevice = TRUE;
  // Read once, so that the lock wait sent to the device and the limit of the call agree. The call
  // lasts a margin longer, which lets a device that gives up on the lock report that itself.
  const milliseconds lockWait = left();
  parms.lock_timeout = static_cast<u_long>(lockWait.count());
  parms.device = name.data();
  Create_LinkResp resp{};
  failure = client->Call(create_link_1, &parms, &resp, lockWait + timing.margin);
  if (failure != NetFailure::None) {
    because(NetCause(failure, endpoint.host, port, false));
    return StatusForNetFailure(failure, Phase::Opening);
  }
  if (resp.error != 0) {
    because(DeviceCause(resp.error, device));
    return StatusForDeviceError(resp.error, Phase::Opening);
  }
  // Some devices report 0 or 2^32-1; a chunk that size would never be sent in one piece.
  const ViUInt32 chunk = resp.maxRecvSize == 0 || resp.maxRecvSize > kLargestChunk
                             ? kLargestChunk
                             : static_cast<ViUInt32>(resp.maxRecvSize);
  // The link takes over the client. On the earlier returns the client is still local, and its
  // destructor closes the connection.
  link->reset(new Link(std::move(client), resp.lid, chunk, timing.margin));
  return VI_SUCCESS;
}

// Sends the data in pieces of at most chunk_ bytes, each with a full time limit of its own. With
// 10 bytes and a chunk of 4, the pieces are 4, 4 and 2, and just the last carries the END flag. If
// the device takes fewer bytes than offered, the next piece starts at the first byte not taken.
ViStatus Link::Write(const ViByte* buf, ViUInt32 count, ViUInt32* written, ViUInt32 timeoutMs) {
  *written = 0;
  if (lost_ || !client_) return VI_ERROR_CONN_LOST;
  // The test comes last so that a count of 0 still sends one empty message with END.
  do {
    const ViUInt32 size = std::min(count - *written, chunk_);
    const bool last = *written + size == count;
    Device_WriteParms parms{};
    parms.lid = id_;
    parms.io_timeout = IoTimeout(timeoutMs);
    parms.lock_timeout = 0;
    parms.flags = last ? kFlagEnd : 0;
    parms.data.data_len = size;
    // The stub only reads the bytes.
    parms.data.data_val = const_cast<char*>(reinterpret_cast<const char*>(buf + *written));
    Device_WriteResp resp{};
    const NetFailure failure = client_->Call(device_write_1, &parms, &resp, CallLimit(timeoutMs));
    if (failure != NetFailure::None) return Fail(failure);
    if (resp.error != 0) return Fail(StatusForDeviceError(resp.error, Phase::Open));
    // Accepting more bytes than were sent would push the total past count, and the unsigned
    // subtraction above would wrap.
    if (resp.size > size) return Fail(NetFailure::Garbled);
    // A device that takes nothing and reports no error would keep us here for ever.
    if (resp.size == 0 && size > 0) return VI_ERROR_IO;
    *written += static_cast<ViUInt32>(resp.size);
    if (last && resp.size == size) break;
  } while (*written < count);
  return VI_SUCCESS;
}

// Collects pieces until END, a termination character, an error or a full buffer. A count of 0
// makes no call and returns VI_SUCCESS_MAX_CNT.
ViStatus Link::Read(ViByte* buf, ViUInt32 count, ViUInt32* got, ViUInt32 timeoutMs) {
  *got = 0;
  if (lost_ || !client_) return VI_ERROR_CONN_LOST;
  // One deadline for the whole read, however many calls it takes.
  const Clock::time_point deadline = Clock::now() + CallLimit(timeoutMs);
  while (*got < count) {
    // With a timeout of 2000 ms and a margin of 500, the first piece gets 2500 ms and tells the
    // device 2000; after 1500 ms the next gets 1000 and 500. Rounding up keeps the first piece
    // from losing a millisecond to the time already elapsed.
    const milliseconds left =
        std::max(std::chrono::ceil<milliseconds>(deadline - Clock::now()), milliseconds(1));
    Device_ReadParms parms{};
    parms.lid = id_;
    // A reply may carry no more than the protocol description allows.
    parms.requestSize = std::min<ViUInt32>(count - *got, DEVICE_DATA_MAX);
    // A later piece gets what is left of the time, so the device's timeout still comes first.
    parms.io_timeout = timeoutMs == VI_TMO_INFINITE
                           ? IoTimeout(timeoutMs)
                           : static_cast<u_long>(std::max(left - margin_, milliseconds(0)).count());
    parms.lock_timeout = 0;
    parms.flags = 0;
    parms.termChar = 0;
    Device_ReadResp resp{};
    const NetFailure failure = client_->Call(device_read_1, &parms, &resp, left);
    if (failure != NetFailure::None) {
      // A reply that failed halfway through decoding may already have allocated its data.
      xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));
      return Fail(failure);
    }
    const long error = resp.error;
    const long reason = resp.reason;
    const u_int size = resp.data.data_len;
    // The size comes from the peer, so it is checked before the copy; a larger one would overrun
    // the caller's buffer.
    const bool fits = size <= parms.requestSize;
    if (fits && size > 0) std::memcpy(buf + *got, resp.data.data_val, size);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&resp));
    if (!fits) return Fail(NetFailure::Garbled);
    *got += size;
    // Checked after the bytes are counted, so data that came with an error still reaches the
    // caller.
    if (error != 0) return Fail(StatusForDeviceError(error, Phase::Open));
    // END is tested first, so a reply that reports both reasons gives plain VI_SUCCESS.
    if ((reason & kReasonEnd) != 0) return VI_SUCCESS;
    if ((reason & kReasonTermChar) != 0) return VI_SUCCESS_TERM_CHAR;
    // A device that keeps answering without END or data must not hold the program.
    if (Clock::now() > deadline) return VI_ERROR_TMO;
  }
  return VI_SUCCESS_MAX_CNT;
}

ViStatus Link::GoToLocal(ViUInt32 timeoutMs) {
  if (lost_ || !client_) return VI_ERROR_CONN_LOST;
  Device_GenericParms parms{};
  parms.lid = id_;
  parms.flags = 0;
  parms.lock_timeout = 0;
  parms.io_timeout = IoTimeout(timeoutMs);
  Device_Error resp{};
  const NetFailure failure = client_->Call(device_local_1, &parms, &resp, CallLimit(timeoutMs));
  if (failure != NetFailure::None) return Fail(failure);
  return Fail(StatusForDeviceError(resp.error, Phase::Open));
}

// Can be called repeatedly, since without a client it does nothing. The result of destroy_link is
// ignored because the connection is dropped either way; a lost link skips that call.
void Link::Close(ViUInt32 timeoutMs) {
  if (!client_) return;
  if (!lost_) {
    Device_Link id = id_;
    Device_Error resp{};
    client_->Call(destroy_link_1, &id, &resp, CallLimit(timeoutMs));
  }
  client_.reset();
}

}  // namespace corvload::vxi11
