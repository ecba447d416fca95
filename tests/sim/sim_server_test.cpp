// corvload-sim as a server, run as a child process: a client that stalls, waits, floods or
// misbehaves costs only its own connection; every service goes on answering; the port mapper
// registration is not taken from a gateway that runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <thread>

#include "backends/vxi11/vxi11.h"
#include "backends/vxi11/vxi11_visa.h"
#include "vxi11/sim_process.h"

namespace corvload::sim {
namespace {

using corvload::testing::ClosedPort;
using corvload::testing::SimProcess;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const QByteArray kIdn = "Corvane,CRV-310,SIM0001,1.00\n";

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A socket to 127.0.0.1:port; with `wait` false the connection is left to complete on its own.
int Connect(quint16 port, bool wait = true) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

void Send(int fd, const QByteArray& bytes) {
  [[maybe_unused]] const ssize_t sent =
      send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
}

// What comes back up to and with the first LF, within `within`.
QByteArray ReadLine(int fd, milliseconds within) {
  QByteArray line;
  const Clock::time_point start = Clock::now();
  while (!line.endsWith('\n') && Since(start) < within) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

// A line-based service answers `query` within `within` on a new connection.
QByteArray Ask(quint16 port, const QByteArray& query, milliseconds within) {
  const int fd = Connect(port);
  Send(fd, query);
  const QByteArray answer = ReadLine(fd, within);
  close(fd);
  return answer;
}

// Has the peer closed the connection (or reset it) within `within`?
bool ClosedByPeer(int fd, milliseconds within) {
  const Clock::time_point start = Clock::now();
  while (Since(start) < within) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return true;
  }
  return false;
}

vxi11::Target Gateway(quint16 port, const QString& device = QStringLiteral("gpib0")) {
  vxi11::Target t;
  t.endpoint.host = QStringLiteral("127.0.0.1");
  t.endpoint.port = port;
  t.deviceName = device;
  return t;
}

// *IDN? through the VXI-11 gateway at `address`; the answer, or the failing status as text.
QByteArray GatewayIdn(quint16 port, int address = 7, ViUInt32 timeoutMs = 1000) {
  vxi11::Vxi11Visa visa(Gateway(port), vxi11::Timing{milliseconds(timeoutMs), milliseconds(300)});
  ViSession rm = 0, vi = 0;
  visa.viOpenDefaultRM(&rm);
  const QByteArray resource = "GPIB0::" + QByteArray::number(address) + "::INSTR";
  ViStatus status = visa.viOpen(rm, resource.constData(), VI_NO_LOCK, 0, &vi);
  ViByte buf[256];
  ViUInt32 got = 0;
  if (status == VI_SUCCESS) {
    visa.viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeoutMs);
    status = visa.viWrite(vi, reinterpret_cast<const ViByte*>("*IDN?\n"), 6, &got);
  }
  if (status == VI_SUCCESS) status = visa.viRead(vi, buf, sizeof buf, &got);
  visa.viClose(rm);
  if (status != VI_SUCCESS) return "status " + QByteArray::number(status, 16);
  return QByteArray(reinterpret_cast<const char*>(buf), got);
}

int DescriptorsOf(pid_t pid) {
  return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).count()) - 2;
}

// Processor time the process has used, in clock ticks.
long CpuTicks(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // Fields after the command name, which is in parentheses: utime and stime are 14 and 15.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return fields.value(11).toLong() + fields.value(12).toLong();
}

TEST(SimServerTest, AHalfSentRecordHoldsOnlyItsOwnConnection) {
  // "--vxi11 PORT" with a space, as "--socket PORT".
  SimProcess sim({"--vxi11", "0", "--socket", "0", "--prologix", "0"}, 3);
  ASSERT_TRUE(sim.Running());
  const quint16 vxi11 = sim.PortOf("VXI-11"), scpi = sim.PortOf("SCPI socket"),
                prologix = sim.PortOf("Prologix");
  ASSERT_TRUE(vxi11 != 0 && scpi != 0 && prologix != 0) << sim.Lines().join('\n').toStdString();
  // A record announced as 100 bytes, of which 10 come.
  const int stalled = Connect(vxi11);
  Send(stalled, QByteArray::fromHex("80000064") + QByteArray(10, 'x'));
  std::this_thread::sleep_for(milliseconds(100));
  Clock::time_point start = Clock::now();
  EXPECT_EQ(Ask(scpi, "*IDN?\n", milliseconds(1000)), kIdn);
  EXPECT_LT(Since(start), milliseconds(1000));
  start = Clock::now();
  EXPECT_TRUE(Ask(prologix, "++ver\n", milliseconds(1000)).startsWith("Prologix GPIB-ETHERNET"));
  EXPECT_LT(Since(start), milliseconds(1000));
  start = Clock::now();
  EXPECT_EQ(GatewayIdn(vxi11), kIdn);
  EXPECT_LT(Since(start), milliseconds(1000));
  close(stalled);
}

TEST(SimServerTest, AFixedGatewayPortIsGivenWithOrWithoutEquals) {
  for (const bool equals : {true, false}) {
    SCOPED_TRACE(equals ? "--vxi11=PORT" : "--vxi11 PORT");
    const QString port = QString::number(ClosedPort());
    SimProcess sim(equals ? QStringList{"--vxi11=" + port} : QStringList{"--vxi11", port}, 1);
    ASSERT_TRUE(sim.Running());
    EXPECT_EQ(QString::number(sim.PortOf("VXI-11")), port);
    EXPECT_TRUE(sim.Lines().value(0).endsWith("not registered with the port mapper"));
  }
}

TEST(SimServerTest, AReadWaitingForDataHoldsNoOtherClient) {
  QTemporaryDir dir;
  const QString bus = dir.filePath("bus.json");
  QFile file(bus);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"instruments": [{"address": 7}, {"address": 9}]})");
  file.close();
  SimProcess sim({"--vxi11=0", "--socket", "0", "--bus", bus}, 2);
  ASSERT_TRUE(sim.Running());
  const quint16 vxi11 = sim.PortOf("VXI-11"), scpi = sim.PortOf("SCPI socket");
  // A read with nothing to answer, on its own thread as a client of its own.
  std::promise<void> reading;
  auto waiting = std::async(std::launch::async, [&] {
    vxi11::Vxi11Visa visa(Gateway(vxi11), vxi11::Timing{milliseconds(1000), milliseconds(300)});
    ViSession rm = 0, vi = 0;
    visa.viOpenDefaultRM(&rm);
    visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &vi);
    visa.viSetAttribute(vi, VI_ATTR_TMO_VALUE, 1500);
    ViByte buf[64];
    ViUInt32 got = 0;
    reading.set_value();
    const Clock::time_point start = Clock::now();
    const ViStatus status = visa.viRead(vi, buf, sizeof buf, &got);
    const milliseconds took = Since(start);
    visa.viClose(rm);
    return std::make_pair(status, took);
  });
  reading.get_future().wait();
  std::this_thread::sleep_for(milliseconds(100));
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(GatewayIdn(vxi11, 9).startsWith("Corvane,CRV-310,")) << GatewayIdn(vxi11, 9).data();
  EXPECT_EQ(Ask(scpi, "*IDN?\n", milliseconds(1000)), kIdn);
  EXPECT_LT(Since(start), milliseconds(1000));
  const auto [status, took] = waiting.get();
  EXPECT_EQ(status, VI_ERROR_TMO);
  EXPECT_GE(took, milliseconds(1400));
}

TEST(SimServerTest, AfterADescriptorFloodEveryServiceAcceptsAgain) {
  SimProcess sim({"--vxi11=0", "--socket", "0", "--prologix", "0"}, 3, 64);
  ASSERT_TRUE(sim.Running());
  const quint16 vxi11 = sim.PortOf("VXI-11"), scpi = sim.PortOf("SCPI socket"),
                prologix = sim.PortOf("Prologix");
  // Each service has served once before the flood: the sanitizers' first check of a class
  // needs descriptors of its own, which the limit would deny them.
  EXPECT_EQ(GatewayIdn(vxi11), kIdn);
  EXPECT_EQ(Ask(scpi, "*IDN?\n", milliseconds(1000)), kIdn);
  EXPECT_TRUE(Ask(prologix, "++ver\n", milliseconds(1000)).startsWith("Prologix"));
  const int before = DescriptorsOf(sim.Pid());
  std::vector<int> flood;
  for (int i = 0; i < 120; ++i) {
    for (const quint16 port : {vxi11, scpi, prologix}) flood.push_back(Connect(port, false));
  }
  // At the limit the simulator waits; it does not spin.
  std::this_thread::sleep_for(milliseconds(200));
  const long ticks = CpuTicks(sim.Pid());
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_LT(CpuTicks(sim.Pid()) - ticks, sysconf(_SC_CLK_TCK) / 2);
  for (const int fd : flood) close(fd);
  // Every service answers again, and nothing of the flood stays open.
  auto again = [](auto ask) {
    const Clock::time_point start = Clock::now();
    bool ok = false;
    while (!(ok = ask()) && Since(start) < milliseconds(3000)) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    return ok;
  };
  EXPECT_TRUE(again([&] { return GatewayIdn(vxi11) == kIdn; }));
  EXPECT_TRUE(again([&] { return Ask(scpi, "*IDN?\n", milliseconds(500)) == kIdn; }));
  EXPECT_TRUE(
      again([&] { return Ask(prologix, "++ver\n", milliseconds(500)).startsWith("Prologix"); }));
  EXPECT_TRUE(again([&] { return DescriptorsOf(sim.Pid()) <= before; }))
      << DescriptorsOf(sim.Pid()) << " descriptors open, " << before << " before the flood";
}

// Each peer's connection ends; the service goes on answering others.
TEST(SimServerTest, HostilePeersLoseOnlyTheirOwnConnection) {
  SimProcess sim({"--vxi11=0", "--socket", "0"}, 2);
  ASSERT_TRUE(sim.Running());
  const quint16 vxi11 = sim.PortOf("VXI-11"), scpi = sim.PortOf("SCPI socket");
  QByteArray fragments;
  for (int i = 0; i < 40; ++i)
    fragments += QByteArray::fromHex("00010000") + QByteArray(1 << 16, 'x');
  struct Case {
    const char* what;
    quint16 port;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"a VXI-11 record announced as 2 GiB", vxi11, QByteArray::fromHex("ffffffff") + "abcd"},
      {"a VXI-11 record of 2.5 MiB in fragments", vxi11, fragments},
      {"an SCPI line of 1.1 MiB without LF", scpi, QByteArray((1 << 20) + 100000, 'A')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = Connect(c.port);
    Send(fd, c.bytes);
    EXPECT_TRUE(ClosedByPeer(fd, milliseconds(2000)));
    close(fd);
    EXPECT_EQ(GatewayIdn(vxi11), kIdn);
    EXPECT_EQ(Ask(scpi, "*IDN?\n", milliseconds(1000)), kIdn);
  }
}

// A client that sends queries and never reads the answers: once a megabyte of answers waits
// for it, its further queries wait in its own socket (its sending blocks) instead of in the
// simulator's memory; what it then reads are whole answers.
TEST(SimServerTest, AClientThatDoesNotReadItsAnswersIsHeldBack) {
  SimProcess sim({"--socket", "0"}, 1);
  ASSERT_TRUE(sim.Running());
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(sim.PortOf("SCPI socket"));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  QByteArray queries;
  for (int i = 0; i < 1000; ++i) queries += "*IDN?\n";
  // Far more than a megabyte of answers, if nothing held the client back.
  const qsizetype most = 8 << 20;
  qsizetype sent = 0;
  for (;;) {
    const qsizetype at = sent % queries.size();
    const ssize_t n = send(fd, queries.constData() + at,
                           static_cast<std::size_t>(queries.size() - at), MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      if (sent > most) break;
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 500) == 0) break;  // held back
  }
  EXPECT_LE(sent, most);
  QByteArray answers;
  while (answers.size() < 64 * 1024) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    answers.append(chunk, n);
  }
  ASSERT_GE(answers.size(), 64 * 1024);
  answers.truncate(answers.size() / kIdn.size() * kIdn.size());
  EXPECT_EQ(answers, kIdn.repeated(answers.size() / kIdn.size()));
  close(fd);
}

// The port mapper's VXI-11 entry: not taken from a gateway that answers unless asked, and on
// exit removed only by the gateway it names.
TEST(SimServerTest, ARegistrationIsNotTakenFromAGatewayThatRuns) {
  auto registered = [] {
    sockaddr_in mapper{};
    mapper.sin_family = AF_INET;
    mapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&mapper, DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP);
  };
  SimProcess first({"--vxi11"}, 1);
  ASSERT_TRUE(first.Running());
  if (first.Lines().value(0).contains("not registered")) {
    GTEST_SKIP() << "no port mapper on 127.0.0.1: " << first.Lines().value(0).toStdString();
  }
  EXPECT_EQ(registered(), first.PortOf("VXI-11"));
  SimProcess refused({"--vxi11"}, 1);
  EXPECT_FALSE(refused.Running());
  EXPECT_EQ(refused.EarlyExit(), 1);
  EXPECT_TRUE(refused.Log().contains("--replace-registration")) << refused.Log().toStdString();
  EXPECT_EQ(registered(), first.PortOf("VXI-11"));

  SimProcess second({"--vxi11", "--replace-registration"}, 1);
  ASSERT_TRUE(second.Running());
  EXPECT_EQ(registered(), second.PortOf("VXI-11"));
  EXPECT_EQ(first.Terminate(), 0);
  EXPECT_EQ(registered(), second.PortOf("VXI-11"));
  EXPECT_EQ(second.Terminate(), 0);
  EXPECT_EQ(registered(), 0);

  // A registration left by a gateway that was killed is taken over without a word.
  SimProcess killed({"--vxi11"}, 1);
  const quint16 left = killed.PortOf("VXI-11");
  killed.Kill();
  EXPECT_EQ(registered(), left);
  SimProcess next({"--vxi11"}, 1);
  ASSERT_TRUE(next.Running()) << next.Log().toStdString();
  EXPECT_EQ(registered(), next.PortOf("VXI-11"));
  EXPECT_EQ(next.Terminate(), 0);
  EXPECT_EQ(registered(), 0);
}

}  // namespace
}  // namespace corvload::sim
