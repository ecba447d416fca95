// What each way of reaching an instrument says when a session cannot be opened: the status stays
// the one the boxes always had, and the cause names what went wrong below VISA.
#include <gtest/gtest.h>

#include <QLibrary>
#include <functional>
#include <memory>

#include "backends/linux_gpib/linux_gpib_visa.h"
#include "backends/prologix/prologix_visa.h"
#include "backends/visa_library/system_visa.h"
#include "backends/vxi11/vxi11_visa.h"
#include "link/instrument_link.h"
#include "runner/failure_text.h"
#include "visa/status_hex.h"
#include "vxi11/sim_process.h"

namespace corvload {
namespace {

using testing::ClosedPort;
using testing::SimProcess;

constexpr int kNoBoard = 7;  // linux-gpib's ENEB

struct CauseCase {
  const char* name;
  std::function<std::unique_ptr<Visa>()> make;
  ViStatus status;
  QString words;  // found in the cause; empty: the row cannot run on this machine
};

// Port 0 stands for an unknown core port: the backend then asks the port mapper on portMapperPort,
// which is why the "port mapper refused" row passes 0 and puts the closed port third.
std::unique_ptr<Visa> Vxi11(const QString& host, quint16 port, quint16 portMapperPort = 111,
                            const QString& interfaceName = QStringLiteral("gpib0")) {
  vxi11::Target target;
  target.endpoint.host = host;
  target.endpoint.port = port;
  target.endpoint.portMapperPort = portMapperPort;
  target.deviceName = interfaceName;
  return std::make_unique<vxi11::Vxi11Visa>(target, vxi11::Timing{});
}

TEST(FailureCauseTest, EachTransportSaysWhyASessionCannotBeOpened) {
  // A gateway that serves gpib0 only.
  SimProcess sim({"--vxi11=0"}, 1);
  ASSERT_TRUE(sim.Running());
  const quint16 gateway = sim.PortOf(QStringLiteral("VXI-11"));
  // One closed port serves in two roles, as the core or adapter port and as the port mapper's. The
  // "(port mapper)" ending alone tells the two refusals apart.
  const quint16 closed = ClosedPort();
  const QString port = QString::number(closed);
  // Loaded from the same path that the last row hands to LinuxGpibVisa, so both share one copy of
  // the library and a failure armed here reaches the backend.
  QLibrary standIn(QStringLiteral(CORVLOAD_STAND_IN_GPIB));
  ASSERT_TRUE(standIn.load()) << standIn.errorString().toStdString();
  // resolve() gives a generic function pointer, so nothing checks this signature against the
  // library's; change both together.
  const auto failNext =
      reinterpret_cast<void (*)(const char*, int, int)>(standIn.resolve("stand_in_fail_next"));
  ASSERT_NE(failNext, nullptr);

  const CauseCase cases[] = {
      {"VXI-11 refused", [&] { return Vxi11("127.0.0.1", closed); }, VI_ERROR_RSRC_NFOUND,
       "connection refused by 127.0.0.1:" + port},
      {"VXI-11 unknown host", [] { return Vxi11("no-such-host.invalid", 1024); },
       VI_ERROR_RSRC_NFOUND, "host no-such-host.invalid not found"},
      {"VXI-11 port mapper refused", [&] { return Vxi11("127.0.0.1", 0, closed); },
       VI_ERROR_RSRC_NFOUND, "connection refused by 127.0.0.1:" + port + " (port mapper)"},
      {"VXI-11 gateway refuses the link",
       [&] { return Vxi11("127.0.0.1", gateway, 111, QStringLiteral("gpib1")); },
       VI_ERROR_RSRC_NFOUND,
       "the gateway refused the link to gpib1,5: error 3 (device not accessible)"},
      {"Prologix TCP refused", [&] { return MakePrologixTcpVisa("127.0.0.1", closed); },
       VI_ERROR_RSRC_NFOUND, "connection refused by 127.0.0.1:" + port},
      {"Prologix TCP unknown host",
       [] { return MakePrologixTcpVisa("no-such-host.invalid", 1234); }, VI_ERROR_RSRC_NFOUND,
       "host no-such-host.invalid not found"},
      {"Prologix serial port missing",
       [] { return MakePrologixSerialVisa("/dev/corvload-no-such-port"); }, VI_ERROR_RSRC_NFOUND,
       "no such device: /dev/corvload-no-such-port"},
      {"no VISA library",
       [] { return std::make_unique<SystemVisa>(QStringList{"libcorvload-no-visa.so.0"}); },
       VI_ERROR_LIBRARY_NFOUND, "no VISA library (libcorvload-no-visa.so.0: not found)"},
      {"VISA library without most calls",
       [] { return std::make_unique<SystemVisa>(QStringList{CORVLOAD_INCOMPLETE_LIBRARY}); },
       VI_ERROR_LIBRARY_NFOUND, "found, but it lacks viOpen, viSetAttribute"},
      {"no libgpib", [] { return std::make_unique<LinuxGpibVisa>(0, "libcorvload-no-gpib.so.0"); },
       VI_ERROR_LIBRARY_NFOUND, "no linux-gpib library (libcorvload-no-gpib.so.0: not found)"},
      {"linux-gpib board not configured",
       [&] {
         // Armed in the factory, so the next ibdev call is the one made by this row's Open. The
         // cause must name board 3, the constructor's argument, although the resource is GPIB0.
         failNext("ibdev", 0, kNoBoard);
         return std::make_unique<LinuxGpibVisa>(3, CORVLOAD_STAND_IN_GPIB);
       },
       VI_ERROR_INTF_NUM_NCONFIG,
       "ENEB: no such board: the board index is not configured (board 3)"},
  };
  for (const CauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Visa> visa = c.make();
    // The link works through a reference to the backend, so visa is declared first and destroyed
    // last.
    InstrumentLink link(*visa);
    link.SetInterface({QStringLiteral("the interface"), QStringLiteral("what it is"), {}});
    // Address 5 reappears in the resource name GPIB0::5::INSTR and, on the gateway row, in the
    // link name gpib1,5.
    const OpenOutcome outcome = link.Open({QStringLiteral("5"), QStringLiteral("1000")});
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(outcome.status, c.status);
    const FailureCause& failure = link.LastFailure();
    EXPECT_TRUE(CauseSummary(failure).contains(c.words)) << CauseSummary(failure).toStdString();
    const QString details = CauseDetails(failure);
    EXPECT_TRUE(details.contains("Resource: GPIB0::5::INSTR")) << details.toStdString();
    EXPECT_TRUE(details.contains("Interface: the interface (what it is)")) << details.toStdString();
    EXPECT_TRUE(details.contains("VISA status: " + StatusHex8(c.status))) << details.toStdString();
    EXPECT_TRUE(details.contains("\nCause: ")) << details.toStdString();
    EXPECT_TRUE(details.contains(c.words)) << details.toStdString();
  }
}

// The port mapper answers, but no VXI-11 core is registered with it.
TEST(FailureCauseTest, APortMapperWithoutAVxi11CoreIsSaidSo) {
  // Port 0 sends the backend to port 111 of the machine running the test, so the result depends on
  // what runs there. The two other outcomes, no port mapper at all or a registered core, are
  // skipped before the exact text is compared.
  const std::unique_ptr<Visa> visa = Vxi11("127.0.0.1", 0);
  InstrumentLink link(*visa);
  const OpenOutcome outcome = link.Open({QStringLiteral("7"), QStringLiteral("1000")});
  const QString cause = CauseSummary(link.LastFailure());
  if (cause.contains("connection refused")) GTEST_SKIP() << "no port mapper runs here";
  if (outcome.ok()) GTEST_SKIP() << "a VXI-11 core is registered here";
  EXPECT_EQ(outcome.status, VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(cause, "the port mapper on 127.0.0.1 has no VXI-11 core registered");
}

}  // namespace
}  // namespace corvload
