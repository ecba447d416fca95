// The gateway's procedures without a socket: call records in, reply records out, as a client
// on several connections would see them. Locks between links, reads that wait aside for their
// data, calls the RPC standard says how to refuse, and a message that never ends.
#include <gtest/gtest.h>
#include <rpc/rpc.h>

#include <QCoreApplication>
#include <chrono>
#include <optional>

#include "backends/simulated/simulated_visa.h"
#include "backends/vxi11/vxi11.h"
#include "sim/bus_waits.h"
#include "sim/vxi11_gateway.h"
#include "sim/xdr_stream.h"

namespace corvload::sim {
namespace {

using Channel = Vxi11Gateway::Channel;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCreateLink = 10, kWrite = 11, kRead = 12, kLock = 18, kUnlock = 19,
                        kDestroy = 23, kAbort = 1;
constexpr std::int32_t kWaitLock = 1, kEnd = 8;
const QByteArray kIdn = "Corvane,CRV-310,SIM0001,1.00\n";

struct Reply {
  quint64 connection = 0;
  std::uint32_t xid = 0;
  std::uint32_t status = 0xFFFF;  // accept_stat; 0xFFFF: no reply at all
  std::int32_t error = -1;        // the result's first word
  std::vector<std::uint32_t> words;
  QByteArray data;  // a read's data
};

Reply Parse(quint64 connection, const QByteArray& record, bool read) {
  Reply r;
  r.connection = connection;
  XdrReader in(record);
  std::uint32_t type = 0, accepted = 0, flavor = 0;
  QByteArray verifier;
  if (!in.U32(&r.xid) || !in.U32(&type) || !in.U32(&accepted)) return r;
  if (accepted != 0) {  // denied: the reason and what follows
    std::uint32_t w = 0;
    while (in.U32(&w)) r.words.push_back(w);
    r.status = 100 + accepted;
    return r;
  }
  in.U32(&flavor);
  in.Opaque(&verifier, 400);
  in.U32(&r.status);
  std::uint32_t w = 0;
  if (!in.U32(&w)) return r;
  r.error = static_cast<std::int32_t>(w);
  if (read) {
    in.U32(&w);
    r.words.push_back(w);
    in.Opaque(&r.data, 1 << 20);
    return r;
  }
  while (in.U32(&w)) r.words.push_back(w);
  return r;
}

QByteArray CallRecord(std::uint32_t xid, std::uint32_t procedure, const QByteArray& args,
                      std::uint32_t program = DEVICE_CORE, std::uint32_t version = 1,
                      std::uint32_t rpcVersion = 2) {
  return XdrWriter()
             .U32(xid)
             .U32(0)
             .U32(rpcVersion)
             .U32(program)
             .U32(version)
             .U32(procedure)
             .U32(0)
             .U32(0)
             .U32(0)
             .U32(0)
             .Bytes() +
         args;
}

std::vector<InstrumentDescription> TwoInstruments() {
  std::vector<InstrumentDescription> bus = SimulatedVisa::DefaultBus();
  InstrumentDescription other = bus.front();
  other.address = 9;
  other.idn = "Corvane,CRV-310,SIM0009,1.00";
  bus.push_back(other);
  return bus;
}

class GatewayProceduresTest : public ::testing::Test {
 protected:
  GatewayProceduresTest() {
    gateway.SetAnswerSink([this](Channel, quint64 connection, const QByteArray& reply) {
      raw.push_back({connection, reply});
    });
  }

  // A call; its reply if one came at once.
  std::optional<Reply> Call(quint64 connection, std::uint32_t procedure, const QByteArray& args,
                            Channel channel = Channel::Core) {
    const std::uint32_t xid = nextXid_++;
    reads_[xid] = procedure == kRead;
    const std::size_t before = raw.size();
    gateway.HandleRecord(
        channel, connection,
        CallRecord(xid, procedure, args, channel == Channel::Core ? DEVICE_CORE : DEVICE_ASYNC));
    lastXid_ = xid;
    for (std::size_t i = before; i < raw.size(); ++i) {
      const Reply r = Parse(raw[i].connection, raw[i].record, reads_[xid]);
      if (r.xid == xid) return r;
    }
    return std::nullopt;
  }
  // The reply to call `xid`, once it comes (a second at most).
  Reply Await(std::uint32_t xid) {
    const Clock::time_point end = Clock::now() + milliseconds(1000);
    for (;;) {
      for (const Raw& r : raw) {
        const Reply reply = Parse(r.connection, r.record, reads_[xid]);
        if (reply.xid == xid) return reply;
      }
      if (Clock::now() > end) return {};
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }
  std::uint32_t LastXid() const { return lastXid_; }

  long Link(quint64 connection, const char* device, bool lock = false, std::uint32_t timeout = 0) {
    const std::optional<Reply> r =
        Call(connection, kCreateLink, CreateLinkArgs(device, lock, timeout));
    return r && r->error == 0 ? static_cast<std::int32_t>(r->words.at(0)) : -1;
  }
  static QByteArray CreateLinkArgs(const char* device, bool lock, std::uint32_t timeout) {
    return XdrWriter().I32(1).U32(lock ? 1 : 0).U32(timeout).Opaque(device).Bytes();
  }
  static QByteArray WriteArgs(long link, const QByteArray& data, std::int32_t flags = kEnd) {
    return XdrWriter()
        .I32(static_cast<std::int32_t>(link))
        .U32(1000)
        .U32(0)
        .I32(flags)
        .Opaque(data)
        .Bytes();
  }
  static QByteArray ReadArgs(long link, std::uint32_t timeout) {
    return XdrWriter()
        .I32(static_cast<std::int32_t>(link))
        .U32(1024)
        .U32(timeout)
        .U32(0)
        .I32(0)
        .I32(0)
        .Bytes();
  }
  static QByteArray LinkArg(long link) {
    return XdrWriter().I32(static_cast<std::int32_t>(link)).Bytes();
  }
  static QByteArray LockArgs(long link, std::int32_t flags, std::uint32_t timeout) {
    return XdrWriter().I32(static_cast<std::int32_t>(link)).I32(flags).U32(timeout).Bytes();
  }

  struct Raw {
    quint64 connection;
    QByteArray record;
  };
  BusWaits waits;
  SimulatedVisa bus{TwoInstruments(), waits.Sleeper()};
  Vxi11Gateway gateway{bus, &waits, {7, 9}, {}};
  std::vector<Raw> raw;

 private:
  std::map<std::uint32_t, bool> reads_;
  std::uint32_t nextXid_ = 100;
  std::uint32_t lastXid_ = 0;
};

TEST_F(GatewayProceduresTest, TheLockKeepsOtherLinksOutUntilItIsReleased) {
  const long holder = Link(1, "gpib0,7", true);
  ASSERT_GT(holder, 0);
  EXPECT_EQ(Call(2, kCreateLink, CreateLinkArgs("gpib0,7", true, 0))->error, 11);
  // Without asking for the lock a link opens, but cannot use the device.
  const long other = Link(2, "gpib0,7");
  ASSERT_GT(other, 0);
  EXPECT_EQ(Call(2, kWrite, WriteArgs(other, "*CLS\n"))->error, 11);
  EXPECT_EQ(Call(2, kUnlock, LinkArg(other))->error, 12);
  // The holder goes on, and another device is not locked.
  EXPECT_EQ(Call(1, kWrite, WriteArgs(holder, "*CLS\n"))->error, 0);
  EXPECT_GT(Link(4, "gpib0,9", true), 0);
  // Waiting for the lock: answered when the holder lets go, not before.
  EXPECT_FALSE(Call(2, kLock, LockArgs(other, kWaitLock, 5000)));
  const std::uint32_t lockCall = LastXid();
  EXPECT_EQ(Call(1, kDestroy, LinkArg(holder))->error, 0);
  EXPECT_EQ(Await(lockCall).error, 0);
  // A link waiting to open with the lock gets it when the connection of the holder goes.
  EXPECT_FALSE(Call(3, kCreateLink, CreateLinkArgs("gpib0,7", true, 5000)));
  const std::uint32_t openCall = LastXid();
  gateway.ConnectionClosed(2);
  const Reply opened = Await(openCall);
  EXPECT_EQ(opened.error, 0);
  EXPECT_EQ(opened.connection, 3u);
  // One that waits longer than its lock timeout is refused.
  EXPECT_FALSE(Call(5, kCreateLink, CreateLinkArgs("gpib0,7", true, 50)));
  EXPECT_EQ(Await(LastXid()).error, 11);
  EXPECT_EQ(gateway.LinkCount(), 2u);
}

TEST_F(GatewayProceduresTest, AReadWithNothingToAnswerWaitsAsideForItsDataOrItsTimeout) {
  const long waiting = Link(1, "gpib0,7");
  const long elsewhere = Link(2, "gpib0,9");
  const long writer = Link(3, "gpib0,7");
  EXPECT_FALSE(Call(1, kRead, ReadArgs(waiting, 5000)));
  const std::uint32_t firstRead = LastXid();
  // Another client is served meanwhile, at once.
  EXPECT_EQ(Call(2, kWrite, WriteArgs(elsewhere, "*IDN?\n"))->error, 0);
  const std::optional<Reply> idn = Call(2, kRead, ReadArgs(elsewhere, 5000));
  ASSERT_TRUE(idn);
  EXPECT_EQ(idn->data, "Corvane,CRV-310,SIM0009,1.00\n");
  // The waiting read is answered when its instrument has something to say.
  EXPECT_EQ(Call(3, kWrite, WriteArgs(writer, "*IDN?\n"))->error, 0);
  const Reply answered = Await(firstRead);
  EXPECT_EQ(answered.error, 0);
  EXPECT_EQ(answered.data, kIdn);
  // Or when its timeout comes, with nothing.
  EXPECT_FALSE(Call(1, kRead, ReadArgs(waiting, 50)));
  const Reply timedOut = Await(LastXid());
  EXPECT_EQ(timedOut.error, 15);
  EXPECT_EQ(timedOut.data, QByteArray());
  // Or when the client aborts it on the abort channel.
  EXPECT_FALSE(Call(1, kRead, ReadArgs(waiting, 5000)));
  const std::uint32_t abortedRead = LastXid();
  EXPECT_EQ(Call(9, kAbort, LinkArg(waiting), Channel::Abort)->error, 0);
  EXPECT_EQ(Await(abortedRead).error, 23);
}

TEST_F(GatewayProceduresTest, MalformedCallsAreAnsweredAsTheRpcStandardSays) {
  struct Case {
    const char* what;
    QByteArray record;
    std::uint32_t status;  // 0xFFFF: no reply; 100 + 1: denied
  };
  const QByteArray liar = XdrWriter().I32(1).U32(0).U32(0).U32(0xFFFFFFFFu).Bytes() + "gpib0,7";
  const std::vector<Case> cases = {
      {"empty", {}, 0xFFFF},
      {"a reply, not a call", XdrWriter().U32(5).U32(1).Bytes(), 0xFFFF},
      {"RPC version 3", CallRecord(5, 0, {}, DEVICE_CORE, 1, 3), 101},
      {"another program", CallRecord(5, 0, {}, 0x20000000), 1},
      {"version 2", CallRecord(5, 0, {}, DEVICE_CORE, 2), 2},
      {"procedure 99", CallRecord(5, 99, {}), 3},
      {"a device name claiming 4 GiB", CallRecord(5, kCreateLink, liar), 4},
      {"a device name of 300 bytes",
       CallRecord(5, kCreateLink, CreateLinkArgs(QByteArray(300, 'g').constData(), false, 0)), 4},
      {"a write cut short", CallRecord(5, kWrite, WriteArgs(1, "*IDN?\n").chopped(4)), 4},
      {"the null procedure", CallRecord(5, 0, {}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    raw.clear();
    gateway.HandleRecord(Channel::Core, 1, c.record);
    ASSERT_EQ(raw.size(), 1u);  // every record is answered, if only with nothing
    if (c.status == 0xFFFF) {
      EXPECT_TRUE(raw[0].record.isEmpty());
      continue;
    }
    const Reply r = Parse(1, raw[0].record, false);
    EXPECT_EQ(r.xid, 5u);
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_EQ(gateway.LinkCount(), 0u);
}

TEST_F(GatewayProceduresTest, AMessageThatNeverEndsIsNotKeptForEver) {
  const long link = Link(1, "gpib0,7");
  const QByteArray chunk(1 << 20, 'x');
  int accepted = 0;
  std::int32_t error = 0;
  while (error == 0 && accepted < 64) {
    error = Call(1, kWrite, WriteArgs(link, chunk, 0))->error;
    if (error == 0) ++accepted;
  }
  EXPECT_EQ(error, 9);  // out of resources
  EXPECT_EQ(accepted, 16);
  // What was kept is gone; the link goes on.
  EXPECT_EQ(Call(1, kWrite, WriteArgs(link, "*IDN?\n"))->error, 0);
  EXPECT_EQ(Call(1, kRead, ReadArgs(link, 1000))->data, kIdn);
}

}  // namespace
}  // namespace corvload::sim
