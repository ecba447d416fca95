// The VXI-11 client against corvload-sim's gateway, a separate process: the run's calls, and
// the faults a LAN brings, each ending with its VISA status in bounded time and nothing left
// open on either side.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <optional>

#include "backends/simulated/simulated_visa.h"
#include "backends/vxi11/rpc_client.h"
#include "backends/vxi11/vxi11.h"
#include "backends/vxi11/vxi11_visa.h"
#include "vxi11/sim_process.h"

namespace corvload::vxi11 {
namespace {

using corvload::testing::ClosedPort;
using corvload::testing::OpenDescriptorCount;
using corvload::testing::SimProcess;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr Timing kTiming{milliseconds(1000), milliseconds(300)};

QByteArray Text(const ViByte* buf, ViUInt32 count) {
  return QByteArray(reinterpret_cast<const char*>(buf), count);
}

ViStatus Write(Visa& visa, ViSession vi, const QByteArray& bytes) {
  ViUInt32 written = 0;
  return visa.viWrite(vi, reinterpret_cast<const ViByte*>(bytes.constData()),
                      static_cast<ViUInt32>(bytes.size()), &written);
}

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Links the gateway created that were never destroyed, by its log.
int LinksLeftOpen(const QString& log) {
  static const QRegularExpression created(QStringLiteral(R"(create_link \S+ -> link (\d+))"));
  static const QRegularExpression gone(
      QStringLiteral(R"((destroy_link link (\d+) -> ok|connection closed: link (\d+) ))"));
  QSet<QString> open;
  for (const auto& m : created.globalMatch(log)) open.insert(m.captured(1));
  for (const auto& m : gone.globalMatch(log)) {
    open.remove(m.captured(2).isEmpty() ? m.captured(3) : m.captured(2));
  }
  return static_cast<int>(open.size());
}

class Vxi11VisaTest : public ::testing::Test {
 protected:
  // The gateway on an ephemeral port, without the port mapper.
  void StartSim(QStringList extra = {}) {
    sim_ = std::make_unique<SimProcess>(QStringList{"--vxi11=0", "--log"} + extra, 1);
    ASSERT_TRUE(sim_->Running());
    port_ = sim_->PortOf("VXI-11");
    ASSERT_NE(port_, 0) << sim_->Lines().join('\n').toStdString();
  }

  Target Gateway(const QString& name = QStringLiteral("gpib0")) const {
    Target t;
    t.endpoint.host = QStringLiteral("127.0.0.1");
    t.endpoint.port = port_;
    t.deviceName = name;
    t.singleInstrument = name.startsWith(QStringLiteral("inst"));
    return t;
  }

  // A bus description file in a temporary folder.
  QString Bus(const QByteArray& json) {
    const QString path = dir_.filePath("bus.json");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    return path;
  }

  // Waits for the gateway to log a line matching `pattern` (it serves while we look).
  bool LogShows(const QString& pattern, milliseconds within = milliseconds(3000)) const {
    const QRegularExpression re(pattern);
    const Clock::time_point start = Clock::now();
    do {
      if (re.match(sim_->Log()).hasMatch()) return true;
      std::this_thread::sleep_for(milliseconds(20));
    } while (Since(start) < within);
    return false;
  }

  // The links left open once the gateway has had time to see every connection close.
  int LinksLeftOpenOnceSettled(milliseconds within = milliseconds(3000)) const {
    const Clock::time_point start = Clock::now();
    int left = LinksLeftOpen(sim_->Log());
    while (left != 0 && Since(start) < within) {
      std::this_thread::sleep_for(milliseconds(20));
      left = LinksLeftOpen(sim_->Log());
    }
    return left;
  }

  void KillTheSimulatorMidRun();

  QTemporaryDir dir_;
  std::unique_ptr<SimProcess> sim_;
  quint16 port_ = 0;
};

TEST_F(Vxi11VisaTest, TheRunsCallsReachTheInstrumentAndLeaveNothingOpen) {
  StartSim();
  const int descriptors = OpenDescriptorCount();
  {
    Vxi11Visa visa(Gateway(), kTiming);
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(visa.viSetAttribute(vi, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
    EXPECT_EQ(Write(visa, vi, "FREQ 1.5E9"), VI_SUCCESS);
    EXPECT_EQ(Write(visa, vi, ":syst:err?"), VI_SUCCESS);
    ViByte buf[1024];
    ViUInt32 got = 0;
    EXPECT_EQ(visa.viRead(vi, buf, sizeof buf, &got), VI_SUCCESS);
    EXPECT_EQ(Text(buf, got), "0,\"No error\"\n");
    EXPECT_EQ(Write(visa, vi, "FREQ?"), VI_SUCCESS);
    EXPECT_EQ(visa.viRead(vi, buf, sizeof buf, &got), VI_SUCCESS);
    EXPECT_EQ(Text(buf, got).toDouble(), 1.5e9);
    EXPECT_EQ(visa.viGpibControlREN(vi, VI_GPIB_REN_DEASSERT_GTL), VI_SUCCESS);
    EXPECT_EQ(visa.viClose(vi), VI_SUCCESS);
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  ASSERT_TRUE(LogShows(R"(destroy_link link 1 -> ok)"));
  const QString log = sim_->Log();
  EXPECT_TRUE(log.contains("create_link gpib0,7 -> link 1")) << log.toStdString();
  EXPECT_TRUE(log.contains("device_write link 1 \"FREQ 1.5E9\" END -> ok"));
  EXPECT_TRUE(log.contains("device_local link 1 -> status 00000000"));
  EXPECT_EQ(LinksLeftOpen(log), 0);
}

TEST_F(Vxi11VisaTest, AnLxiInstrumentIgnoresTheAddress) {
  StartSim();
  Vxi11Visa visa(Gateway("inst0"), kTiming);
  ViSession rm = 0, vi = 0;
  visa.viOpenDefaultRM(&rm);
  ASSERT_EQ(visa.viOpen(rm, "GPIB0::22::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
  EXPECT_EQ(Write(visa, vi, "*IDN?\n"), VI_SUCCESS);
  ViByte buf[100];
  ViUInt32 got = 0;
  EXPECT_EQ(visa.viRead(vi, buf, sizeof buf, &got), VI_SUCCESS);
  EXPECT_TRUE(Text(buf, got).startsWith("Corvane,CRV-310,")) << Text(buf, got).toStdString();
  EXPECT_TRUE(sim_->Log().contains("create_link inst0 -> link"));
}

// Going to local is what VXI-11 offers; the other REN operations are the gateway's, and a mode
// past the last is refused, all without a call on the wire.
TEST_F(Vxi11VisaTest, OnlyGoingToLocalReachesTheGateway) {
  StartSim();
  Vxi11Visa visa(Gateway(), kTiming);
  ViSession rm = 0, vi = 0;
  visa.viOpenDefaultRM(&rm);
  ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
  for (ViUInt16 mode = 0; mode <= 7; ++mode) {
    SCOPED_TRACE(mode);
    const ViStatus expected = mode == VI_GPIB_REN_DEASSERT_GTL ? VI_SUCCESS
                              : mode == 7                      ? VI_ERROR_INV_MODE
                                                               : VI_ERROR_NSUP_OPER;
    EXPECT_EQ(visa.viGpibControlREN(vi, mode), expected);
  }
  ASSERT_TRUE(LogShows(R"(device_local link 1 -> )"));
  EXPECT_EQ(sim_->Log().count(QStringLiteral("device_local")), 1);
}

// Closing the resource manager destroys the links of the sessions it opened.
TEST_F(Vxi11VisaTest, ClosingTheResourceManagerDestroysItsLinks) {
  StartSim();
  Vxi11Visa visa(Gateway(), kTiming);
  ViSession rm = 0, a = 0, b = 0;
  visa.viOpenDefaultRM(&rm);
  ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &a), VI_SUCCESS);
  // Another device: each link holds its own device's lock.
  ASSERT_EQ(visa.viOpen(rm, "GPIB::9::INSTR", VI_NO_LOCK, 0, &b), VI_SUCCESS);
  EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
  EXPECT_EQ(Write(visa, a, "*CLS"), VI_ERROR_INV_OBJECT);
  ASSERT_TRUE(LogShows(R"(destroy_link link 2 -> ok)"));
  EXPECT_EQ(LinksLeftOpen(sim_->Log()), 0);
}

TEST_F(Vxi11VisaTest, AReplyBiggerThanTheBufferComesInPieces) {
  StartSim();
  Vxi11Visa visa(Gateway(), kTiming);
  ViSession rm = 0, vi = 0;
  visa.viOpenDefaultRM(&rm);
  ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
  EXPECT_EQ(Write(visa, vi, "*IDN?"), VI_SUCCESS);
  ViByte buf[64];
  ViUInt32 got = 0;
  ASSERT_EQ(visa.viRead(vi, buf, 10, &got), VI_SUCCESS_MAX_CNT);
  QByteArray reply = Text(buf, got);
  EXPECT_EQ(got, 10u);
  ASSERT_EQ(visa.viRead(vi, buf, sizeof buf, &got), VI_SUCCESS);
  reply += Text(buf, got);
  EXPECT_EQ(reply, "Corvane,CRV-310,SIM0001,1.00\n");
}

// Writes go in chunks no larger than the device says it takes, END on the last one only; a
// device that reports 0 or 2^32-1 gets chunks of a size that is sure to pass.
TEST_F(Vxi11VisaTest, WritesAreCutToTheDevicesReceiveSize) {
  struct Case {
    const char* reported;
    int length;
    int chunks;
  };
  for (const Case& c : {Case{"1024", 2500, 3}, Case{"4294967295", (1 << 20) + 100, 2},
                        Case{"0", (1 << 20) + 100, 2}, Case{"1048576", 1 << 20, 1}}) {
    SCOPED_TRACE(c.reported);
    StartSim({"--max-recv-size", c.reported});
    Vxi11Visa visa(Gateway(), kTiming);
    ViSession rm = 0, vi = 0;
    visa.viOpenDefaultRM(&rm);
    ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    // One message in several chunks: the instrument must see it whole.
    const QByteArray text = "DISP:TEXT '" + QByteArray(c.length - 13, 'x') + "'\n";
    ViUInt32 written = 0;
    EXPECT_EQ(visa.viWrite(vi, reinterpret_cast<const ViByte*>(text.constData()),
                           static_cast<ViUInt32>(text.size()), &written),
              VI_SUCCESS);
    EXPECT_EQ(written, static_cast<ViUInt32>(text.size()));
    EXPECT_EQ(Write(visa, vi, "SYST:ERR?"), VI_SUCCESS);
    ViByte buf[100];
    ViUInt32 got = 0;
    EXPECT_EQ(visa.viRead(vi, buf, sizeof buf, &got), VI_SUCCESS);
    EXPECT_EQ(Text(buf, got), "0,\"No error\"\n");
    const QString log = sim_->Log();
    const auto writes =
        QRegularExpression(R"(device_write link 1 "DISP[^\n]*|device_write link 1 "x[^\n]*)")
            .globalMatch(log);
    QStringList lines;
    for (const auto& m : writes) lines << m.captured(0);
    ASSERT_EQ(lines.size(), c.chunks) << log.left(2000).toStdString();
    for (int i = 0; i < c.chunks; ++i) {
      EXPECT_EQ(lines[i].contains("\" END -> ok"), i == c.chunks - 1) << lines[i].toStdString();
    }
  }
}

// What the operator sees for a wrong address is what the built-in simulated bus gives for it.
TEST_F(Vxi11VisaTest, WrongAddressesFailAsOnTheSimulatedBus) {
  StartSim();
  struct Case {
    const char* resource;
    const char* interfaceName;
    ViStatus open;
    ViStatus write;  // when the open succeeds
  };
  const Case cases[] = {
      {"GPIB0::9::INSTR", "gpib0", VI_SUCCESS, VI_ERROR_NLISTENERS},  // nobody at 9
      {"GPIB0::7::INSTR", "gpib1", VI_ERROR_RSRC_NFOUND, 0},          // the gateway has no gpib1
      {"GPIB1::7::INSTR", "gpib0", VI_ERROR_RSRC_NFOUND, 0},
      {"GPIB0::31::INSTR", "gpib0", VI_ERROR_INV_RSRC_NAME, 0},
      {"TCPIP::1.2.3.4::INSTR", "gpib0", VI_ERROR_INV_RSRC_NAME, 0},
  };
  const int descriptors = OpenDescriptorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    SCOPED_TRACE(c.interfaceName);
    Vxi11Visa visa(Gateway(c.interfaceName), kTiming);
    ViSession rm = 0, vi = 0;
    visa.viOpenDefaultRM(&rm);
    ASSERT_EQ(visa.viOpen(rm, c.resource, VI_NO_LOCK, 0, &vi), c.open);
    if (c.open == VI_SUCCESS) {
      EXPECT_EQ(Write(visa, vi, "*IDN?\n"), c.write);
      SimulatedVisa simulated;
      ViSession srm = 0, svi = 0;
      simulated.viOpenDefaultRM(&srm);
      ASSERT_EQ(simulated.viOpen(srm, c.resource, VI_NO_LOCK, 0, &svi), VI_SUCCESS);
      EXPECT_EQ(Write(simulated, svi, "*IDN?\n"), c.write);
    }
    visa.viClose(rm);
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  ASSERT_TRUE(LogShows(R"(destroy_link link 1 -> ok)"));
  EXPECT_EQ(LinksLeftOpen(sim_->Log()), 0);
}

// Nothing to reach: the session does not open, in less than its timeout, and no socket stays.
TEST_F(Vxi11VisaTest, AGatewayThatCannotBeReachedIsNotFound) {
  struct Case {
    const char* what;
    QString host;
    quint16 port;
    quint16 portMapper;
  };
  const Case cases[] = {
      {"gateway down", "127.0.0.1", ClosedPort(), 111},
      {"no port mapper", "127.0.0.1", 0, ClosedPort()},
      {"unknown host", "no-such-host.invalid", 5000, 111},
      // TEST-NET-1: either no route at once or no answer until the timeout.
      {"unreachable host", "192.0.2.1", 5000, 111},
  };
  const int descriptors = OpenDescriptorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Target target;
    target.endpoint = Endpoint{c.host, c.port, c.portMapper};
    Vxi11Visa visa(target, Timing{milliseconds(500), milliseconds(300)});
    ViSession rm = 0, vi = 0;
    visa.viOpenDefaultRM(&rm);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_LT(Since(start), milliseconds(500 + 2000));
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
}

// Without a port the gateway is found through the port mapper on 127.0.0.1:111 (rpcbind, as the
// test script starts it); once the gateway has gone, the port mapper no longer knows it and the
// device is not found.
TEST_F(Vxi11VisaTest, TheGatewayIsFoundThroughThePortMapper) {
  sim_ = std::make_unique<SimProcess>(QStringList{"--vxi11", "--log"}, 1);
  ASSERT_TRUE(sim_->Running());
  const QString line = sim_->Lines().value(0);
  if (!line.contains("registered with the port mapper") || line.contains("not registered")) {
    GTEST_SKIP() << "no port mapper on 127.0.0.1: " << line.toStdString();
  }
  Target target;
  target.endpoint.host = QStringLiteral("127.0.0.1");
  target.deviceName = QStringLiteral("gpib0");
  const int descriptors = OpenDescriptorCount();
  {
    Vxi11Visa visa(target, kTiming);
    ViSession rm = 0, vi = 0;
    visa.viOpenDefaultRM(&rm);
    ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(Write(visa, vi, "*IDN?"), VI_SUCCESS);
    ViByte buf[100];
    ViUInt32 got = 0;
    EXPECT_EQ(visa.viRead(vi, buf, sizeof buf, &got), VI_SUCCESS);
    EXPECT_TRUE(Text(buf, got).startsWith("Corvane,CRV-310,")) << Text(buf, got).toStdString();
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
  }
  ASSERT_EQ(sim_->Terminate(), 0);
  NetFailure failure = NetFailure::None;
  EXPECT_EQ(RpcClient::LookUpPort(target.endpoint.host, 111, DEVICE_CORE, DEVICE_CORE_VERSION,
                                  milliseconds(1000), &failure),
            0);
  EXPECT_EQ(failure, NetFailure::NoService);
  {
    Vxi11Visa visa(target, kTiming);
    ViSession rm = 0, vi = 0;
    visa.viOpenDefaultRM(&rm);
    EXPECT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// SIGPIPE ignored for as long as it lives, as the programs ignore it, restored after.
class SigpipeIgnored {
 public:
  SigpipeIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before_);
  }
  ~SigpipeIgnored() { sigaction(SIGPIPE, &before_, nullptr); }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction before_ {};
};

// A peer that reset the connection before a call: the call's write raises SIGPIPE, which must
// not end the program whether it leaves SIGPIPE at its default (the client guards the call) or
// ignores it (the call is made bare); either way the call fails as a lost connection.
TEST(RpcClientTest, ACallToAResetConnectionFailsAsLost) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default");
    std::optional<SigpipeIgnored> sigpipe;
    if (ignored) sigpipe.emplace();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    NetFailure failure = NetFailure::None;
    const std::unique_ptr<RpcClient> client =
        RpcClient::Connect(QStringLiteral("127.0.0.1"), ntohs(address.sin_port), DEVICE_CORE,
                           DEVICE_CORE_VERSION, milliseconds(1000), &failure);
    ASSERT_TRUE(client);
    // Closed with no lingering: the peer answers with a reset at once.
    const int accepted = accept(listener, nullptr, nullptr);
    const linger reset{1, 0};
    setsockopt(accepted, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(accepted);
    close(listener);
    int fd = -1;
    clnt_control(client->Handle(), CLGET_FD, reinterpret_cast<char*>(&fd));
    pollfd reply{fd, POLLIN, 0};
    ASSERT_EQ(poll(&reply, 1, 1000), 1);  // the reset has arrived
    // The first write after a reset reports the reset; the call's write is the next one.
    send(fd, "", 1, MSG_NOSIGNAL);
    char device[] = "gpib0,7";
    Create_LinkParms parms{};
    parms.device = device;
    Create_LinkResp resp{};
    EXPECT_EQ(client->Call(create_link_1, &parms, &resp, milliseconds(1000)), NetFailure::Lost);
  }
}

// Both ways a program may treat SIGPIPE: left at its default, when the client guards each call,
// and ignored, as the programs do, when it makes the calls bare.
TEST_F(Vxi11VisaTest, ASimulatorKilledMidRunIsALostConnection) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default");
    std::optional<SigpipeIgnored> sigpipe;
    if (ignored) sigpipe.emplace();
    KillTheSimulatorMidRun();
  }
}

void Vxi11VisaTest::KillTheSimulatorMidRun() {
  StartSim();
  const int descriptors = OpenDescriptorCount();
  {
    Vxi11Visa visa(Gateway(), kTiming);
    ViSession rm = 0, vi = 0;
    visa.viOpenDefaultRM(&rm);
    ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    ASSERT_EQ(Write(visa, vi, "*CLS"), VI_SUCCESS);
    sim_->Kill();
    const Clock::time_point start = Clock::now();
    // The first write after the peer vanished may still be taken by the socket's buffer; the
    // reply that never comes says it.
    ViStatus status = Write(visa, vi, ":syst:err?");
    ViByte buf[64];
    ViUInt32 got = 0;
    if (status == VI_SUCCESS) status = visa.viRead(vi, buf, sizeof buf, &got);
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(visa.viRead(vi, buf, sizeof buf, &got), VI_ERROR_CONN_LOST);
    EXPECT_EQ(visa.viGpibControlREN(vi, VI_GPIB_REN_DEASSERT_GTL), VI_ERROR_CONN_LOST);
    EXPECT_LT(Since(start), milliseconds(3000));
    EXPECT_EQ(visa.viClose(vi), VI_SUCCESS);
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// The instrument answers too late: the gateway's own timeout ends the read with the session's
// timeout; the link stays usable.
TEST_F(Vxi11VisaTest, AnAnswerSlowerThanTheTimeoutTimesOut) {
  StartSim({"--bus", Bus(R"({"instruments": [{"address": 7, "replyDelayMs": 5000}]})")});
  Vxi11Visa visa(Gateway(), kTiming);
  ViSession rm = 0, vi = 0;
  visa.viOpenDefaultRM(&rm);
  ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
  visa.viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300);
  ASSERT_EQ(Write(visa, vi, "*IDN?"), VI_SUCCESS);
  const Clock::time_point start = Clock::now();
  ViByte buf[64];
  ViUInt32 got = 0;
  EXPECT_EQ(visa.viRead(vi, buf, sizeof buf, &got), VI_ERROR_TMO);
  EXPECT_GE(Since(start), milliseconds(250));
  EXPECT_LT(Since(start), milliseconds(300 + 2000));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(sim_->Log().contains("device_read link 1 64 -> \"\" (status bfff0015)"));
  EXPECT_EQ(Write(visa, vi, "*CLS"), VI_SUCCESS);
}

// A gateway that stops answering altogether: the call's own timeout ends the read, a little
// after the session's, and closing waits no longer than that margin.
TEST_F(Vxi11VisaTest, AGatewayThatStopsAnsweringTimesOut) {
  StartSim();
  const int descriptors = OpenDescriptorCount();
  {
    Vxi11Visa visa(Gateway(), kTiming);
    ViSession rm = 0, vi = 0;
    visa.viOpenDefaultRM(&rm);
    ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    visa.viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300);
    ASSERT_EQ(Write(visa, vi, "*IDN?"), VI_SUCCESS);
    sim_->Signal(SIGSTOP);
    Clock::time_point start = Clock::now();
    ViByte buf[64];
    ViUInt32 got = 0;
    EXPECT_EQ(visa.viRead(vi, buf, sizeof buf, &got), VI_ERROR_TMO);
    EXPECT_GE(Since(start), milliseconds(300));
    EXPECT_LT(Since(start), milliseconds(300 + 300 + 2000));
    start = Clock::now();
    EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
    EXPECT_LT(Since(start), milliseconds(300 + 2000));
    // Opening: the connection is taken (by the kernel) but create_link is never answered.
    visa.viOpenDefaultRM(&rm);
    start = Clock::now();
    EXPECT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_TMO);
    EXPECT_LT(Since(start), milliseconds(1000 + 300 + 2000));
    visa.viClose(rm);
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  // Woken up, the gateway finds the connections closed and drops their links; the second
  // connection's create_link is served first, so its link comes and goes a moment later.
  sim_->Signal(SIGCONT);
  EXPECT_TRUE(LogShows(R"((destroy_link link 1 -> ok|connection closed: link 1 ))"));
  EXPECT_EQ(LinksLeftOpenOnceSettled(), 0);
}

TEST_F(Vxi11VisaTest, StopsCleanlyOnSigterm) {
  StartSim();
  EXPECT_EQ(sim_->Terminate(), 0);
}

}  // namespace
}  // namespace corvload::vxi11
