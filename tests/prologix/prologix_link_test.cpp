// The Prologix backend against the simulated adapter over a real TCP connection and a real
// pseudo-terminal, and against adapters that never answer.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>

#include "backends/prologix/prologix_visa.h"
#include "backends/prologix/serial_transport.h"
#include "backends/prologix/tcp_transport.h"
#include "service_thread.h"
#include "support/qt_printers.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace corvload {
namespace {

using namespace std::chrono_literals;
using Form = sim::PrologixService::Form;
using testing::ServiceThread;

// These are expected as the first bytes on a connection, since the transcript check below compares
// all that was sent. With ++auto 0 an answer has to be fetched by a ++read command, and with ++eos
// 3 the adapter adds no line ending, so ++eoi 1 is what marks the end of a message.
const QByteArray kSetup = "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n";

// Passes everything through and keeps a copy of what goes to the adapter.
class Recording : public prologix::Transport {
 public:
  Recording(std::unique_ptr<prologix::Transport> inner, QByteArray& sent)
      : inner_(std::move(inner)), sent_(sent) {}
  prologix::LinkResult Open(std::chrono::milliseconds timeout) override {
    return inner_->Open(timeout);
  }
  void Close() override { inner_->Close(); }
  prologix::LinkResult Write(const QByteArray& bytes, std::chrono::milliseconds timeout) override {
    // Copied before the write is tried, so the transcript holds what the backend meant to send
    // even when the link refuses it.
    sent_ += bytes;
    return inner_->Write(bytes, timeout);
  }
  prologix::LinkResult Read(QByteArray* received, std::chrono::milliseconds timeout) override {
    return inner_->Read(received, timeout);
  }
  QString Describe() const override { return inner_->Describe(); }
  QString LastError() const override { return inner_->LastError(); }

 private:
  std::unique_ptr<prologix::Transport> inner_;
  // Borrowed, so the byte array has to outlive the transport. Client sees to that by the order of
  // its members.
  QByteArray& sent_;
};

// The port counts only for the Ethernet form and the path only for the serial one. The other
// argument is ignored, so a caller can pass both without looking at the form.
std::unique_ptr<prologix::Transport> TransportFor(Form form, quint16 port, const QString& path) {
  if (form == Form::Ethernet) {
    return std::make_unique<prologix::TcpTransport>(QStringLiteral("127.0.0.1"), port);
  }
  return std::make_unique<prologix::SerialTransport>(path);
}

// A client session on one instrument, with the calls a run makes.
struct Client {
  explicit Client(std::unique_ptr<prologix::Transport> transport)
      : visa(std::make_unique<Recording>(std::move(transport), sent)) {
    EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
  }
  // A failed open returns at once with its own status, because there is no session to set a
  // timeout on. Otherwise the result is that of setting the timeout.
  ViStatus Open(int address, ViUInt32 timeoutMs, ViSession* instr) {
    const QByteArray name = "GPIB0::" + QByteArray::number(address) + "::INSTR";
    const ViStatus status = visa.viOpen(rm, name.constData(), VI_NO_LOCK, 0, instr);
    if (status < VI_SUCCESS) return status;
    return visa.viSetAttribute(*instr, VI_ATTR_TMO_VALUE, timeoutMs);
  }
  ViStatus Write(ViSession instr, const QByteArray& bytes) {
    ViUInt32 count = 0;
    return visa.viWrite(instr, reinterpret_cast<const ViByte*>(bytes.constData()),
                        static_cast<ViUInt32>(bytes.size()), &count);
  }
  QByteArray Read(ViSession instr, ViStatus* status) {
    QByteArray buffer(1024, '\0');
    ViUInt32 count = 0;
    *status = visa.viRead(instr, reinterpret_cast<ViByte*>(buffer.data()), 1024, &count);
    // The count starts at 0 and tells how much of the buffer is answer, so a read that fails
    // before storing anything gives an empty array.
    return buffer.left(static_cast<qsizetype>(count));
  }
  QByteArray Query(ViSession instr, const QByteArray& bytes) {
    // The checks here are non-fatal: after a failed write the read still runs, and the test goes
    // on with whatever came back.
    EXPECT_EQ(Write(instr, bytes), VI_SUCCESS);
    ViStatus status = VI_SUCCESS;
    const QByteArray answer = Read(instr, &status);
    EXPECT_EQ(status, VI_SUCCESS) << bytes.toStdString();
    return answer;
  }

  // Must stay declared before visa. Members are built in this order and destroyed in reverse, so
  // the Recording inside visa has a live array to refer to from its construction to its end.
  QByteArray sent;
  PrologixVisa visa;
  ViSession rm = 0;
};

class PrologixLinkTest : public ::testing::TestWithParam<Form> {
 protected:
  // A fatal failure here keeps gtest from running the test body, so no test goes on to use the
  // port or path of an adapter that did not start.
  void SetUp() override { ASSERT_TRUE(service.started) << service.error.toStdString(); }
  std::unique_ptr<Client> Connect() {
    return std::make_unique<Client>(TransportFor(GetParam(), service.port, service.devicePath));
  }

  // gtest builds a new fixture for each test and form, so a test may stop the adapter or change
  // its instruments without disturbing the next one.
  ServiceThread service{testing::ThreeInstruments(), GetParam()};
};

TEST_P(PrologixLinkTest, ServesSeveralInstrumentsAndSendsOneToLocal) {
  auto client = Connect();
  ViSession seven = 0;
  ViSession five = 0;
  ASSERT_EQ(client->Open(7, 2000, &seven), VI_SUCCESS);
  ASSERT_EQ(client->Open(5, 2000, &five), VI_SUCCESS);
  EXPECT_EQ(client->Query(seven, "*IDN?"), "Corvane,CRV-310,SIM007,1.00\n");
  EXPECT_EQ(client->Query(five, "*IDN?"), "Corvane,CRV-310,SIM005,1.00\n");
  // The adapter drops a '+' that is not escaped, so this shows the escaping end to end.
  EXPECT_EQ(client->Write(seven, "DISP:TEXT \"1+1\""), VI_SUCCESS);
  EXPECT_EQ(client->Query(seven, "DISP:TEXT?"), "\"1+1\"\n");
  EXPECT_TRUE(client->Query(seven, ":syst:err?").contains(",\"No error\"\n"));
  EXPECT_EQ(client->visa.viGpibControlREN(seven, VI_GPIB_REN_DEASSERT_GTL), VI_SUCCESS);
  // Its answer comes only once the adapter has acted on everything before.
  EXPECT_EQ(client->Query(five, "*IDN?"), "Corvane,CRV-310,SIM005,1.00\n");
  EXPECT_EQ(client->visa.viClose(seven), VI_SUCCESS);
  EXPECT_EQ(client->visa.viClose(five), VI_SUCCESS);
  EXPECT_EQ(client->visa.viClose(client->rm), VI_SUCCESS);

  // Both start as the opposite of what is expected, so the checks below fail if the callback never
  // sets them.
  bool sevenRemote = true;
  bool fiveRemote = false;
  service.OnServiceThread([&](SimulatedVisa& bus, sim::PrologixService&) {
    sevenRemote = bus.InstrumentAt(7)->IsRemote();
    fiveRemote = bus.InstrumentAt(5)->IsRemote();
  });
  EXPECT_FALSE(sevenRemote);
  EXPECT_TRUE(fiveRemote);
  // ++addr goes out only when the target changes, and ++read_tmo_ms goes out once because both
  // sessions use 2000 ms. ++loc needs no ++addr before it, since the query just sent had already
  // addressed instrument 7.
  EXPECT_EQ(client->sent, kSetup +
                              "++addr 7\n*IDN?\n++read_tmo_ms 2000\n++read eoi\n"
                              "++addr 5\n*IDN?\n++read eoi\n"
                              "++addr 7\nDISP:TEXT \"1\x1b+1\"\n"
                              "DISP:TEXT?\n++read eoi\n"
                              ":syst:err?\n++read eoi\n"
                              "++loc\n"
                              "++addr 5\n*IDN?\n++read eoi\n");
}

TEST_P(PrologixLinkTest, NoInstrumentAtTheAddressTimesOutWithinTheSessionTimeout) {
  auto client = Connect();
  ViSession nine = 0;
  ASSERT_EQ(client->Open(9, 300, &nine), VI_SUCCESS);
  // Writing to an empty address succeeds: the link takes the bytes, and the absence shows first in
  // the read. The timer therefore starts after this line.
  EXPECT_EQ(client->Write(nine, "*IDN?"), VI_SUCCESS);
  QElapsedTimer timer;
  timer.start();
  ViStatus status = VI_SUCCESS;
  EXPECT_EQ(client->Read(nine, &status), "");
  EXPECT_EQ(status, VI_ERROR_TMO);
  // The lower bound shows that the session's 300 ms are really waited out. The upper one is loose,
  // to leave room for a slow machine and the adapter's own delays.
  EXPECT_GE(timer.elapsed(), 300);
  EXPECT_LT(timer.elapsed(), 3000);
  // The adapter is still of use for the instruments that are there.
  ViSession seven = 0;
  ASSERT_EQ(client->Open(7, 2000, &seven), VI_SUCCESS);
  EXPECT_EQ(client->Query(seven, "*IDN?"), "Corvane,CRV-310,SIM007,1.00\n");
}

TEST_P(PrologixLinkTest, AnAdapterUnpluggedMidRunEndsItWithConnectionLost) {
  auto client = Connect();
  ViSession seven = 0;
  ASSERT_EQ(client->Open(7, 2000, &seven), VI_SUCCESS);
  EXPECT_EQ(client->Query(seven, "*IDN?"), "Corvane,CRV-310,SIM007,1.00\n");

  service.OnServiceThread([](SimulatedVisa&, sim::PrologixService& adapter) { adapter.Stop(); });
  QElapsedTimer timer;
  timer.start();
  // Bytes may still leave before the loss shows; the answer never comes.
  const ViStatus written = client->Write(seven, ":syst:err?");
  EXPECT_TRUE(written == VI_SUCCESS || written == VI_ERROR_CONN_LOST) << std::hex << written;
  ViStatus status = VI_SUCCESS;
  client->Read(seven, &status);
  EXPECT_EQ(status, VI_ERROR_CONN_LOST);
  EXPECT_LT(timer.elapsed(), 3000);
  // By now the read has seen the loss, so unlike the write above this one has a single permitted
  // outcome.
  EXPECT_EQ(client->Write(seven, "*RST"), VI_ERROR_CONN_LOST);
  EXPECT_EQ(client->visa.viClose(seven), VI_SUCCESS);
  EXPECT_EQ(client->visa.viClose(client->rm), VI_SUCCESS);
}

TEST_P(PrologixLinkTest, AnAdapterThatIsNotThereIsNotFound) {
  // A port nothing listens on any more, or a serial device that does not exist.
  const quint16 port = service.port;
  // The port number is copied before the adapter stops, so the Ethernet form tries one that was in
  // use a moment ago. The serial form ignores it and fails on the path.
  service.OnServiceThread([](SimulatedVisa&, sim::PrologixService& adapter) { adapter.Stop(); });
  auto client = std::make_unique<Client>(
      TransportFor(GetParam(), port, QDir::temp().filePath("corvload-no-such-adapter")));
  ViSession seven = 0;
  EXPECT_EQ(client->Open(7, 2000, &seven), VI_ERROR_RSRC_NFOUND)
      << client->visa.LastError().toStdString();
}

#if defined(Q_OS_UNIX)
// The serial form runs over a pseudo-terminal, which is why it is limited to Unix.
const std::vector<Form> kForms = {Form::Ethernet, Form::Usb};
#else
const std::vector<Form> kForms = {Form::Ethernet};
#endif

std::string FormName(const ::testing::TestParamInfo<Form>& form) {
  // The result becomes the last part of the test's name, so it has to be unique among the forms
  // and use only characters gtest accepts there.
  return form.param == Form::Ethernet ? "Ethernet" : "Usb";
}

INSTANTIATE_TEST_SUITE_P(Forms, PrologixLinkTest, ::testing::ValuesIn(kForms), FormName);

// Opens, sends a query and reads, as a run does, against an adapter that never answers.
void ExpectTimeoutFromSilentAdapter(std::unique_ptr<prologix::Transport> transport) {
  Client client(std::move(transport));
  ViSession seven = 0;
  // A failed ASSERT leaves this helper but not the test that called it. The open is expected to
  // succeed although nothing answers, so the setup must not wait for a reply.
  ASSERT_EQ(client.Open(7, 300, &seven), VI_SUCCESS);
  EXPECT_EQ(client.Write(seven, ":syst:err?"), VI_SUCCESS);
  QElapsedTimer timer;
  timer.start();
  ViStatus status = VI_SUCCESS;
  client.Read(seven, &status);
  EXPECT_EQ(status, VI_ERROR_TMO);
  EXPECT_GE(timer.elapsed(), 300);
  EXPECT_LT(timer.elapsed(), 3000);
}

TEST(PrologixSilentAdapterTest, OnTcpTimesOut) {
  // The system accepts the connection; nobody ever reads from it or answers.
  QTcpServer silent;
  // Port 0 lets the system choose a free port, which serverPort() then reports.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  ExpectTimeoutFromSilentAdapter(
      std::make_unique<prologix::TcpTransport>(QStringLiteral("127.0.0.1"), silent.serverPort()));
}

#if defined(Q_OS_UNIX)

TEST(PrologixSilentAdapterTest, OnASerialPortTimesOut) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  ExpectTimeoutFromSilentAdapter(
      std::make_unique<prologix::SerialTransport>(QString::fromLocal8Bit(ptsname(master))));
  // The master stays open until the client is done. Closed earlier, it would hang up the line, and
  // the test would see a lost connection instead of silence.
  close(master);
}

TEST(PrologixStaleAnswerTest, AnAnswerLeftOnTheSerialPortIsNotTakenForTheFirstOne) {
  ServiceThread service(testing::ThreeInstruments(), Form::Usb);
  ASSERT_TRUE(service.started) << service.error.toStdString();
  // An earlier program asked and went away without reading the answer.
  const QByteArray path = service.devicePath.toLocal8Bit();
  const int earlier = open(path.constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(earlier, 0);
  ASSERT_EQ(write(earlier, "++ver\n", 6), 6);
  pollfd answered{earlier, POLLIN, 0};
  // Waits up to 5 s until the answer can be read, but leaves it unread. Without this wait the port
  // might be closed before there was a stale answer to test with.
  ASSERT_EQ(poll(&answered, 1, 5000), 1);
  close(earlier);

  Client client(std::make_unique<prologix::SerialTransport>(service.devicePath));
  ViSession seven = 0;
  ASSERT_EQ(client.Open(7, 2000, &seven), VI_SUCCESS);
  // The version text must be gone by now, or it would come back here in place of the
  // identification.
  EXPECT_EQ(client.Query(seven, "*IDN?"), "Corvane,CRV-310,SIM007,1.00\n");
}

#endif

}  // namespace
}  // namespace corvload
