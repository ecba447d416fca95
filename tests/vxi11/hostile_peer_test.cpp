// The VXI-11 client against peers that lie, stall, flood or never end: every call of a session
// ends within the session's timeout and the margin, the connection is dropped after it, and no
// claimed length makes the client allocate what it claims.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <rpc/rpc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "backends/vxi11/vxi11.h"
#include "backends/vxi11/vxi11_visa.h"
#include "vxi11/fake_responder.h"
#include "vxi11/largest_allocation.h"

namespace corvload::vxi11 {
namespace {

using corvload::testing::FakeResponder;
using corvload::testing::Hostility;
using corvload::testing::LargestAllocation;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLookUp = 3;  // the port mapper's GETPORT
constexpr ViUInt32 kTimeoutMs = 150;
constexpr milliseconds kMargin{100};
constexpr milliseconds kCallLimit = milliseconds(kTimeoutMs) + kMargin;
// What the scheduler of a loaded machine may add to a deadline.
constexpr milliseconds kLateness{1500};

// The steps of one session, in order; the row's procedure is the one met by the hostile peer.
enum class Step { Open, Write, Read, Local, Close };

Step StepOf(std::uint32_t procedure) {
  switch (procedure) {
    case kLookUp:
    case create_link:
      return Step::Open;
    case device_write:
      return Step::Write;
    case device_read:
      return Step::Read;
    case device_local:
      return Step::Local;
    default:
      return Step::Close;
  }
}

struct Row {
  const char* what;
  std::uint32_t procedure;
  Hostility hostility;
  ViStatus status;
  // Ended by the deadline (rather than at once, by a lie the client sees through).
  bool atTheDeadline;
};

class Session {
 public:
  Session(quint16 port, bool throughPortMapper) {
    Target target;
    target.endpoint.host = QStringLiteral("127.0.0.1");
    target.endpoint.port = throughPortMapper ? 0 : port;
    target.endpoint.portMapperPort = port;
    visa_.emplace(target, Timing{milliseconds(kTimeoutMs), kMargin});
    visa_->viOpenDefaultRM(&rm_);
  }
  ~Session() { visa_->viClose(rm_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ViStatus Run(Step step) {
    static const char query[] = "*IDN?";
    ViByte buf[16];
    ViUInt32 count = 0;
    switch (step) {
      case Step::Open: {
        const ViStatus status = visa_->viOpen(rm_, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi_);
        if (status >= VI_SUCCESS) visa_->viSetAttribute(vi_, VI_ATTR_TMO_VALUE, kTimeoutMs);
        return status;
      }
      case Step::Write:
        return visa_->viWrite(vi_, reinterpret_cast<const ViByte*>(query), 5, &count);
      case Step::Read:
        return visa_->viRead(vi_, buf, sizeof buf, &count);
      case Step::Local:
        return visa_->viGpibControlREN(vi_, VI_GPIB_REN_DEASSERT_GTL);
      case Step::Close:
        return visa_->viClose(vi_);
    }
    return VI_ERROR_SYSTEM_ERROR;
  }

 private:
  std::optional<Vxi11Visa> visa_;
  ViSession rm_ = 0;
  ViSession vi_ = 0;
};

TEST(Vxi11HostilePeerTest, EveryCallEndsInTimeAndAllocatesNoClaimedLength) {
  const Row rows[] = {
      {"port mapper: replies to other calls", kLookUp, Hostility::OtherXids, VI_ERROR_RSRC_NFOUND,
       true},
      {"port mapper: endless fragment", kLookUp, Hostility::EndlessFragment, VI_ERROR_RSRC_NFOUND,
       true},
      {"create_link: silent", create_link, Hostility::Silent, VI_ERROR_TMO, true},
      {"create_link: records that are no reply", create_link, Hostility::Undecodable, VI_ERROR_TMO,
       true},
      {"create_link: empty records", create_link, Hostility::EmptyRecords, VI_ERROR_TMO, true},
      {"write: replies to other calls", device_write, Hostility::OtherXids, VI_ERROR_TMO, true},
      {"write: endless fragment", device_write, Hostility::EndlessFragment, VI_ERROR_TMO, true},
      {"read: replies to other calls", device_read, Hostility::OtherXids, VI_ERROR_TMO, true},
      {"read: records that are no reply", device_read, Hostility::Undecodable, VI_ERROR_TMO, true},
      {"read: empty records", device_read, Hostility::EmptyRecords, VI_ERROR_TMO, true},
      {"read: endless fragment", device_read, Hostility::EndlessFragment, VI_ERROR_TMO, true},
      {"read: 4 GiB claimed", device_read, Hostility::HugeRead, VI_ERROR_IO, false},
      {"read: more than asked for", device_read, Hostility::MoreThanAsked, VI_ERROR_IO, false},
      {"write: more taken than was sent", device_write, Hostility::MoreThanAsked, VI_ERROR_IO,
       false},
      {"local: replies to other calls", device_local, Hostility::OtherXids, VI_ERROR_TMO, true},
      {"local: empty records", device_local, Hostility::EmptyRecords, VI_ERROR_TMO, true},
      // Closing reports nothing; it must only end.
      {"destroy_link: replies to other calls", destroy_link, Hostility::OtherXids, VI_SUCCESS,
       true},
      {"destroy_link: endless fragment", destroy_link, Hostility::EndlessFragment, VI_SUCCESS,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeResponder peer;
    peer.MisbehaveOn(row.procedure, row.hostility);
    const Step hostile = StepOf(row.procedure);
    {
      Session session(peer.Port(), row.procedure == kLookUp);
      for (Step step = Step::Open; step < hostile; step = Step(static_cast<int>(step) + 1)) {
        ASSERT_EQ(session.Run(step), VI_SUCCESS);
      }
      std::optional<LargestAllocation> allocation;
      allocation.emplace();
      const Clock::time_point start = Clock::now();
      EXPECT_EQ(session.Run(hostile), row.status);
      const milliseconds took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
      if (LargestAllocation::Available()) {
        EXPECT_LE(allocation->Bytes(), std::size_t{DEVICE_DATA_MAX});
      }
      allocation.reset();
      if (row.atTheDeadline) {
        // The lookup has the open's time, without the margin: the port mapper has no device
        // timeout to come first.
        EXPECT_GE(took, (row.procedure == kLookUp ? milliseconds(kTimeoutMs) : kCallLimit) -
                            milliseconds(5));
      }
      EXPECT_LT(took, kCallLimit + kLateness);
      EXPECT_TRUE(peer.ClientHungUp(1000));
      // An open link is dropped with its connection: the calls that follow fail without a
      // word to the peer.
      if (hostile != Step::Open && hostile != Step::Close) {
        const int writes = peer.Calls(device_write);
        const Clock::time_point after = Clock::now();
        EXPECT_EQ(session.Run(Step::Write), VI_ERROR_CONN_LOST);
        EXPECT_EQ(session.Run(Step::Close), VI_SUCCESS);
        EXPECT_LT(Clock::now() - after, milliseconds(100));
        EXPECT_EQ(peer.Calls(device_write), writes);
        EXPECT_EQ(peer.Calls(destroy_link), 0);
      }
    }
    EXPECT_EQ(peer.Calls(row.procedure), 1);
  }
}

// A link is opened holding the device's lock, waiting for another link's lock as long as the
// open may take; a gateway that keeps the device locked for another link makes the open
// RSRC_LOCKED, and the connection is not kept.
TEST(Vxi11HostilePeerTest, LinksAreOpenedHoldingTheLockAndALockedDeviceIsRefused) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked by another link" : "free");
    FakeResponder gateway;
    if (locked) gateway.RefuseLinks(11);
    {
      Session session(gateway.Port(), false);
      EXPECT_EQ(session.Run(Step::Open), locked ? VI_ERROR_RSRC_LOCKED : VI_SUCCESS);
      const std::vector<std::uint32_t> create = gateway.Arguments(create_link);
      ASSERT_EQ(create.size(), 4u);
      EXPECT_EQ(create[1], 1u);               // lockDevice
      EXPECT_GT(create[2], kTimeoutMs - 50);  // lock_timeout: what is left of the open's time
      EXPECT_LE(create[2], kTimeoutMs);
    }
    EXPECT_TRUE(gateway.ClientHungUp(1000));
  }
}

// The decoders refuse a claimed length beyond the protocol description's bound before they
// allocate anything: the pointer they would allocate stays null. The simulator's gateway
// holds a create_link's device name to the same bound, DEVICE_NAME_MAX.
TEST(Vxi11HostilePeerTest, TheDecodersRefuseLengthsBeyondTheirBoundBeforeAllocating) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> words;  // the fixed part, then the claimed length
    bool (*decode)(XDR*, char**);
    bool accepted;
  };
  const auto readReply = [](XDR* xdr, char** data) {
    Device_ReadResp resp{};
    const bool ok = xdr_Device_ReadResp(xdr, &resp) != 0;
    *data = resp.data.data_val;
    return ok;
  };
  const auto createCall = [](XDR* xdr, char** data) {
    Create_LinkParms parms{};
    const bool ok = xdr_Create_LinkParms(xdr, &parms) != 0;
    *data = parms.device;
    return ok;
  };
  const Case cases[] = {
      {"read reply of 4 GiB", {0, 4, 0xFFFFFFF0u}, readReply, false},
      {"read reply one byte past the bound", {0, 4, DEVICE_DATA_MAX + 1}, readReply, false},
      {"read reply at the bound", {0, 4, DEVICE_DATA_MAX}, readReply, true},
      {"device name of 4 GiB", {1, 1, 1000, 0xFFFFFFF0u}, createCall, false},
      {"device name one byte past the bound", {1, 1, 1000, DEVICE_NAME_MAX + 1}, createCall, false},
      {"device name at the bound", {1, 1, 1000, DEVICE_NAME_MAX}, createCall, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t claimed = c.words.back();
    // The claimed bytes are there only when they fit the bound.
    std::vector<char> wire(c.words.size() * 4 + (c.accepted ? (claimed + 3) & ~3u : 0), 'a');
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      const std::uint32_t word = htonl(c.words[i]);
      std::memcpy(wire.data() + i * 4, &word, 4);
    }
    XDR xdr;
    xdrmem_create(&xdr, wire.data(), static_cast<u_int>(wire.size()), XDR_DECODE);
    char* data = nullptr;
    EXPECT_EQ(c.decode(&xdr, &data), c.accepted);
    EXPECT_EQ(data != nullptr, c.accepted);
    free(data);
  }
}

}  // namespace
}  // namespace corvload::vxi11
