// The gateway's side of the wire: ONC RPC calls (RFC 5531) decoded from their records, their
// arguments read with a limit on every variable-length item, and the replies written.
#include <rpc/rpc.h>

#include "backends/vxi11/vxi11.h"
#include "backends/vxi11/vxi11_wire.h"
#include "sim/vxi11_gateway.h"
#include "sim/vxi11_results.h"
#include "sim/xdr_stream.h"

namespace corvload::sim {

namespace {

// Message type, reply status and denial reason all start from 0, so a value has meaning only at
// its place in the header: 0 is a call in the second word, but "accepted" in the third word of a
// reply.
constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kAccepted = 0;
constexpr std::uint32_t kDenied = 1;
constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kRpcMismatch = 0;
enum AcceptStat : std::uint32_t {
  kSuccess = 0,
  kProgramUnavailable = 1,
  kProgramMismatch = 2,
  kProcedureUnavailable = 3,
  kGarbageArgs = 4,
};
// Credentials and verifiers are at most this long (RFC 5531).
constexpr std::uint32_t kLongestAuth = 400;
// The null procedure every ONC RPC program answers.
constexpr std::uint32_t kNull = 0;
using vxi11::kOperationNotSupported;

// Builds the six words (24 bytes) that open every accepted reply. The two zeros in the middle are
// an empty verifier: flavor 0 and length 0. A procedure's result is appended directly after the
// status.
QByteArray ReplyHeader(std::uint32_t xid, std::uint32_t status) {
  XdrWriter w;
  w.U32(xid).U32(kReply).U32(kAccepted).U32(0).U32(0).U32(status);
  return w.Bytes();
}

// The link travels as a signed 32-bit word and is widened to long. When the record is too short,
// *link keeps its old value.
bool ReadLink(XdrReader& in, long* link) {
  std::int32_t value = 0;
  if (!in.I32(&value)) return false;
  *link = value;
  return true;
}

// Device_GenericParms: link, flags, lock timeout, I/O timeout.
bool ReadGeneric(XdrReader& in, Vxi11Gateway::IoArgs* io) {
  // The && chain reads from left to right, so the order of the operands is the order on the wire.
  // Lock timeout comes before I/O timeout here, the reverse of device_write and device_read.
  return ReadLink(in, &io->link) && in.I32(&io->flags) && in.U32(&io->lockTimeout) &&
         in.U32(&io->ioTimeout);
}

}  // namespace

// Decodes the header in wire order and answers the first check that fails, then reads the
// arguments and calls the procedure. Calls that may wait get the connection and xid, so that they
// can be answered later; the others return their result and are answered here. A header that
// cannot be decoded gives the sink an empty array.
void Vxi11Gateway::HandleRecord(Channel channel, quint64 connection, const QByteArray& record) {
  auto answer = [&](const QByteArray& reply) {
    if (answer_) answer_(channel, connection, reply);
  };
  XdrReader in(record);
  std::uint32_t xid = 0, type = 0, rpcVersion = 0, program = 0, version = 0, procedure = 0;
  std::uint32_t flavor = 0;
  QByteArray auth;
  // Without a whole call header there is no one to answer.
  if (!in.U32(&xid) || !in.U32(&type) || type != kCall || !in.U32(&rpcVersion)) {
    return answer({});
  }
  // Tested before the rest of the header is read, so a call with another RPC version gets its
  // denial even when nothing readable follows.
  if (rpcVersion != kRpcVersion) {
    XdrWriter w;
    // The last two words are the lowest and highest RPC version served, both 2.
    w.U32(xid).U32(kReply).U32(kDenied).U32(kRpcMismatch).U32(kRpcVersion).U32(kRpcVersion);
    return answer(w.Bytes());
  }
  // Credentials and verifier share the same variables because their content is not used. They are
  // read to check their lengths and to bring the reader to the arguments.
  if (!in.U32(&program) || !in.U32(&version) || !in.U32(&procedure) || !in.U32(&flavor) ||
      !in.Opaque(&auth, kLongestAuth) || !in.U32(&flavor) || !in.Opaque(&auth, kLongestAuth)) {
    return answer({});
  }
  // Each channel serves one program: a core call arriving on the abort channel is answered as
  // program unavailable.
  const std::uint32_t expected = channel == Channel::Core ? DEVICE_CORE : DEVICE_ASYNC;
  if (program != expected) return answer(ReplyHeader(xid, kProgramUnavailable));
  const std::uint32_t served =
      channel == Channel::Core ? DEVICE_CORE_VERSION : DEVICE_ASYNC_VERSION;
  if (version != served) {
    return answer(ReplyHeader(xid, kProgramMismatch) + XdrWriter().U32(served).U32(served).Bytes());
  }
  auto result = [&](const QByteArray& body) { answer(ReplyHeader(xid, kSuccess) + body); };
  const auto garbage = [&] { answer(ReplyHeader(xid, kGarbageArgs)); };
  // `extra` holds the fields that follow the error code in a procedure's result, so that the
  // client can decode the whole structure even though the call failed.
  auto unsupported = [&](const char* name, QByteArray extra = {}) {
    Note([&] {
      return QStringLiteral("%1 -> error %2 (not supported)")
          .arg(QLatin1String(name))
          .arg(static_cast<long>(kOperationNotSupported));
    });
    result(ErrorResult(kOperationNotSupported) + extra);
  };
  // Placed before the channels part, so both programs answer it.
  if (procedure == kNull) return result({});
  if (channel == Channel::Abort) {
    long link = 0;
    if (procedure != device_abort) return answer(ReplyHeader(xid, kProcedureUnavailable));
    if (!ReadLink(in, &link)) return garbage();
    return result(Abort(link));
  }
  // Fields that a call does not carry stay 0, such as the I/O timeout of device_lock.
  IoArgs io;
  switch (procedure) {
    case create_link: {
      std::int32_t clientId = 0;
      CreateLinkArgs args;
      if (!in.I32(&clientId) || !in.Bool(&args.lockDevice) || !in.U32(&args.lockTimeout) ||
          !in.Opaque(&args.device, DEVICE_NAME_MAX)) {
        return garbage();
      }
      return CreateLink(connection, xid, args);
    }
    case device_write: {
      QByteArray data;
      if (!ReadLink(in, &io.link) || !in.U32(&io.ioTimeout) || !in.U32(&io.lockTimeout) ||
          !in.I32(&io.flags) || !in.Opaque(&data, static_cast<std::uint32_t>(LargestRecord()))) {
        return garbage();
      }
      return Write(connection, xid, io, data);
    }
    case device_read: {
      std::uint32_t requestSize = 0;
      std::int32_t termChar = 0;
      if (!ReadLink(in, &io.link) || !in.U32(&requestSize) || !in.U32(&io.ioTimeout) ||
          !in.U32(&io.lockTimeout) || !in.I32(&io.flags) || !in.I32(&termChar)) {
        return garbage();
      }
      return Read(connection, xid, io, requestSize);
    }
    case device_local:
      if (!ReadGeneric(in, &io)) return garbage();
      return GoToLocal(connection, xid, io);
    case device_lock:
      if (!ReadLink(in, &io.link) || !in.I32(&io.flags) || !in.U32(&io.lockTimeout)) {
        return garbage();
      }
      return Lock(connection, xid, io);
    case device_unlock:
      if (!ReadLink(in, &io.link)) return garbage();
      return result(Unlock(io.link));
    case destroy_link:
      if (!ReadLink(in, &io.link)) return garbage();
      return result(DestroyLink(io.link));
    case device_readstb:
      return unsupported("device_readstb", XdrWriter().U32(0).Bytes());
    case device_trigger:
      return unsupported("device_trigger");
    case device_clear:
      return unsupported("device_clear");
    case device_remote:
      return unsupported("device_remote");
    case device_enable_srq:
      return unsupported("device_enable_srq");
    case device_docmd:
      // An empty opaque item is its length word alone, four zero bytes.
      return unsupported("device_docmd", XdrWriter().Opaque({}).Bytes());
    case create_intr_chan:
      return unsupported("create_intr_chan");
    case destroy_intr_chan:
      return unsupported("destroy_intr_chan");
    default:
      return answer(ReplyHeader(xid, kProcedureUnavailable));
  }
}

void Vxi11Gateway::Send(Channel channel, quint64 connection, std::uint32_t xid,
                        const Outcome& outcome) {
  // Built before any delay, so the timer's lambda keeps its own copy and needs nothing from the
  // outcome.
  const QByteArray reply = ReplyHeader(xid, kSuccess) + outcome.result;
  if (outcome.delay.count() <= 0) {
    if (answer_) answer_(channel, connection, reply);
    return;
  }
  // The instrument's reply delay: this client's answer waits, nobody else does.
  QTimer::singleShot(outcome.delay, this, [this, channel, connection, reply] {
    // The sink is looked up when the timer fires, so a sink replaced in the meantime gets the
    // reply. The timer is bound to this object and does not fire after its destruction.
    if (answer_) answer_(channel, connection, reply);
  });
}

}  // namespace corvload::sim
