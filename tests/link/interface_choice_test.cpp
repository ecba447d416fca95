/*
 * Checks the path from an interface string to a backend: ResolveInterface picks the source,
 * ParseInterfaceChoice turns text into an InterfaceChoice or a reason, and MakeVisaBackend builds
 * the backend. InterfaceString and InterfaceCaption go the other way, from a choice to its text
 * form and its caption, and DescribeInterface joins source and backend for the failure details.
 * One rule runs through the tests: what cannot be used is reported with a reason and not replaced
 * by another backend. Tests that need a library to be absent skip themselves where it is
 * installed.
 */
#include "link/interface_choice.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "link/backend_registry.h"
#include "link/visa_backend.h"
#include "runner/failure_text.h"

namespace corvload {
namespace {

// Arguments left out stand for fields that a form does not set. Port 0 means that the string gave
// no port; a Prologix host without one gets 1234 instead.
InterfaceChoice Make(const char* backend, QString path = {}, QString host = {}, quint16 port = 0,
                     QString name = {}, int board = 0) {
  InterfaceChoice c;
  c.backend = QString::fromLatin1(backend);
  c.path = std::move(path);
  c.host = std::move(host);
  c.port = port;
  c.deviceName = std::move(name);
  c.board = board;
  return c;
}

TEST(InterfaceChoice, EveryFormIsRead) {
  struct Case {
    const char* text;
    InterfaceChoice choice;
    const char* caption;
  };
  // Captions leave out the usual values: gpib0 and Prologix port 1234 are not shown, while gpib1
  // and 5000 are. An IPv6 host loses its brackets in the choice and gets them back in the caption,
  // where its colons would otherwise run into the port. The scheme may be in capitals, as the
  // VXI11 row shows.
  const Case cases[] = {
      {"", Make("visa"), ""},
      {"@ivi", Make("visa"), ""},
      {"/opt/visa/libvisa.so", Make("visa", "/opt/visa/libvisa.so"), ""},
      {"C:\\Windows\\visa64.dll", Make("visa", "C:\\Windows\\visa64.dll"), ""},
      {"@sim", Make("sim"), "built-in simulated bus"},
      {"/tmp/bus.json@sim", Make("sim", "/tmp/bus.json"), "simulated bus /tmp/bus.json"},
      {"vxi11://10.0.0.5/gpib0", Make("vxi11", {}, "10.0.0.5", 0, "gpib0"),
       "LAN/GPIB gateway 10.0.0.5"},
      {"VXI11://gw.lab:1024/gpib1", Make("vxi11", {}, "gw.lab", 1024, "gpib1"),
       "LAN/GPIB gateway gw.lab:1024 (gpib1)"},
      {"vxi11://10.0.0.7/inst0", Make("vxi11", {}, "10.0.0.7", 0, "inst0"),
       "LXI instrument 10.0.0.7 (address ignored)"},
      {"vxi11://[fe80::1]:111/inst0", Make("vxi11", {}, "fe80::1", 111, "inst0"),
       "LXI instrument [fe80::1]:111 (address ignored)"},
      {"prologix:/dev/ttyUSB0", Make("prologix", "/dev/ttyUSB0"), "Prologix adapter /dev/ttyUSB0"},
      {"prologix:COM3", Make("prologix", "COM3"), "Prologix adapter COM3"},
      {"prologix://10.0.0.9", Make("prologix", {}, "10.0.0.9", 1234), "Prologix adapter 10.0.0.9"},
      {"prologix://10.0.0.9:5000", Make("prologix", {}, "10.0.0.9", 5000),
       "Prologix adapter 10.0.0.9:5000"},
      {"linux-gpib:0", Make("linux-gpib"), "linux-gpib board 0"},
      {"linux-gpib:15", Make("linux-gpib", {}, {}, 0, {}, 15), "linux-gpib board 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QString error;
    const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(c.text, &error);
    ASSERT_TRUE(choice) << error.toStdString();
    EXPECT_EQ(*choice, c.choice);
    EXPECT_EQ(InterfaceCaption(*choice), c.caption);
    // Written back and read again, it is the same choice.
    EXPECT_EQ(ParseInterfaceChoice(InterfaceString(*choice), nullptr), choice);
  }
}

// Strings that start like a form but break it are refused, and say what was expected; none
// of them is taken for a library path.
TEST(InterfaceChoice, AlmostFormsAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Port 0 must be refused, because in a choice it already means that no port was given. Board
  // indexes run from 0 to 15, so 16 is the first one too large. For GPIB resource strings the
  // advice depends on the board: GPIB0 and plain GPIB lead to @ivi, GPIB1 to linux-gpib:1.
  const Case cases[] = {
      {"vxi11://10.0.0.5", "no interface name"},
      {"vxi11://10.0.0.5/", "not an interface name"},
      {"vxi11://10.0.0.5/gpib0,7", "not an interface name"},
      {"vxi11:10.0.0.5/gpib0", "expected vxi11://HOST[:PORT]/gpib0"},
      {"vxi11:///gpib0", "no host given"},
      {"vxi11://10.0.0.5:0/gpib0", "port 0 is not from 1 to 65535"},
      {"vxi11://10.0.0.5:70000/gpib0", "port 70000"},
      {"vxi11://10.0.0.5:x/gpib0", "not HOST or HOST:PORT"},
      {"vxi11://bad_host/gpib0", "not HOST or HOST:PORT"},
      // Brackets hold an IPv6 address, which has a colon; "[.]" could not be written back.
      {"vxi11://[.]:4/n", "not HOST or HOST:PORT"},
      {"prologix://[1.2]", "not HOST or HOST:PORT"},
      {"prologix:", "expected prologix:SERIALPORT"},
      {"prologix://", "no host given"},
      {"prologix://10.0.0.9/x", "not HOST or HOST:PORT"},
      {"linux-gpib:", "board index"},
      {"linux-gpib:16", "board index"},
      {"linux-gpib:-1", "board index"},
      {"linux-gpib:a", "board index"},
      {"@vxi", "unknown keyword"},
      {"tcpip://10.0.0.5/inst0", "unknown scheme"},
      {" /opt/visa/libvisa.so", "blanks"},
      // VISA resource strings and "sim" are not taken for a library: the reason gives the form.
      {"TCPIP::10.0.0.5::gpib0,7::INSTR",
       "a VISA resource string, not an interface string; use vxi11://10.0.0.5/gpib0 and "
       "address 7"},
      {"TCPIP0::gw.lab::GPIB0,12::INSTR", "use vxi11://gw.lab/gpib0 and address 12"},
      {"TCPIP0::10.0.0.6::inst0::INSTR", "use vxi11://10.0.0.6/inst0"},
      {"TCPIP::10.0.0.6::5025::SOCKET",
       "use vxi11://10.0.0.6/gpib0 for a LAN/GPIB gateway or vxi11://10.0.0.6/inst0"},
      {"GPIB0::7::INSTR", "use @ivi (the installed VISA) and address 7"},
      {"GPIB::9", "use @ivi (the installed VISA) and address 9"},
      {"GPIB1::7::INSTR", "use linux-gpib:1 and address 7"},
      {"ASRL/dev/ttyUSB0::INSTR", "use prologix:/dev/ttyUSB0 for a Prologix adapter"},
      {"ASRL3::INSTR", "use prologix:SERIALPORT (prologix:/dev/ttyUSB0)"},
      {"sim", "use @sim for the built-in simulated bus"},
      {"SIM", "use @sim"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QString error;
    EXPECT_FALSE(ParseInterfaceChoice(c.text, &error));
    // The message must quote the refused text whole, so that the user sees which string is meant.
    EXPECT_TRUE(error.contains(c.text)) << error.toStdString();
    EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
  }
}

// A choice is told to its backend by the id alone: two entries with one id would make the
// second unreachable, and a choice of a backend this build lacks must not become another one.
TEST(InterfaceChoice, EachBackendIsFoundByItsOwnId) {
  QStringList ids;
  for (const BackendEntry* entry : RegisteredBackends()) {
    const InterfaceChoice choice = Make(entry->id);
    EXPECT_EQ(BackendFor(choice), entry) << entry->id;
    // Checked before the id is added to the list; the other way round every entry would find
    // itself.
    EXPECT_FALSE(ids.contains(QLatin1String(entry->id))) << entry->id;
    ids << QLatin1String(entry->id);
  }
  const InterfaceChoice unknown = Make("gpib-over-carrier-pigeon");
  EXPECT_EQ(BackendFor(unknown), nullptr);
  EXPECT_EQ(InterfaceString(unknown), "");
  // An unknown backend still yields a visa object, one that refuses, so callers can open a session
  // and get an error instead of meeting a null pointer.
  const VisaBackend backend = MakeVisaBackend(unknown);
  EXPECT_TRUE(backend.error.contains("gpib-over-carrier-pigeon")) << backend.error.toStdString();
  ViSession rm = 0;
  // VISA errors are negative and completion codes are zero or above, so this accepts any error.
  EXPECT_LT(backend.visa->viOpenDefaultRM(&rm), VI_SUCCESS);
}

// The arguments come in order of precedence, and an empty one counts as not given. With all three
// empty the text stays empty and the origin is Default.
TEST(InterfaceChoice, FirstGivenSourceWins) {
  EXPECT_EQ(ResolveInterface("@sim", "vxi11://a/gpib0", "linux-gpib:0").text, "@sim");
  EXPECT_EQ(ResolveInterface("", "vxi11://a/gpib0", "linux-gpib:0").origin,
            InterfaceOrigin::Environment);
  const InterfaceSource setting = ResolveInterface("", "", "linux-gpib:0");
  EXPECT_EQ(setting.text, "linux-gpib:0");
  EXPECT_EQ(setting.origin, InterfaceOrigin::Setting);
  const InterfaceSource none = ResolveInterface("", "", "");
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.origin, InterfaceOrigin::Default);
}

// What cannot be used fails every session and says why; it never becomes another backend.
TEST(InterfaceChoice, UnusableInterfacesGiveABackendThatRefuses) {
  // The first text breaks the form and fails in parsing; the second is well formed but names a bus
  // file that does not exist. Both must end alike, with an error, a caption to show and a visa
  // object that opens nothing.
  for (const char* text : {"vxi11://10.0.0.5", "/nonexistent/bus.json@sim"}) {
    SCOPED_TRACE(text);
    const VisaBackend backend = MakeVisaBackend(QString::fromLatin1(text));
    EXPECT_FALSE(backend.error.isEmpty());
    EXPECT_FALSE(backend.caption.isEmpty());
    ViSession rm = 0;
    EXPECT_LT(backend.visa->viOpenDefaultRM(&rm), VI_SUCCESS);
  }
}

// A linux-gpib board without its library fails as a missing VISA does.
TEST(InterfaceChoice, LinuxGpibWithoutItsLibraryIsLibraryNotFound) {
  const VisaBackend backend = MakeVisaBackend("linux-gpib:0");
  EXPECT_FALSE(backend.caption.isEmpty());
  // The description is settled when the backend is built, so the test can tell before opening a
  // session whether the library was found.
  if (!backend.description.startsWith("no linux-gpib library")) {
    GTEST_SKIP() << "linux-gpib is installed on this machine";
  }
  ViSession rm = 0;
  EXPECT_EQ(backend.visa->viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);
}

TEST(InterfaceChoice, ABackendNamesItsInterface) {
  const VisaBackend gateway = MakeVisaBackend("vxi11://10.0.0.5/gpib0");
#ifdef CORVLOAD_HAVE_VXI11
  // Checked only where VXI-11 support is built in; simulated and caption, outside the condition,
  // must hold in any build.
  EXPECT_TRUE(gateway.error.isEmpty()) << gateway.error.toStdString();
#endif
  EXPECT_FALSE(gateway.simulated);
  EXPECT_EQ(gateway.caption, "LAN/GPIB gateway 10.0.0.5");
  const VisaBackend simulated = MakeVisaBackend("@sim");
  EXPECT_TRUE(simulated.simulated);
  EXPECT_EQ(simulated.caption, "built-in simulated bus");
  EXPECT_TRUE(MakeVisaBackend("@ivi").caption.isEmpty());
}

// Nobody chose an interface and no VISA library is installed: the failure's details end with
// what to do. A choice made anywhere, or a library that loads, gives no hint.
TEST(InterfaceChoice, AFirstStartWithoutAVisaLibraryEndsTheDetailsWithAHint) {
  const VisaBackend installed = MakeVisaBackend(QString());
  if (!installed.description.startsWith("no VISA library")) {
    GTEST_SKIP() << "a VISA library is installed on this machine";
  }
  // The empty source stands for nobody having chosen, and its text is shown as @ivi, which means
  // the same. The hint needs both this and a missing library.
  const InterfaceDetails first = DescribeInterface({}, installed);
  EXPECT_EQ(first.text, "@ivi");
  EXPECT_EQ(first.hint, QString::fromUtf8(kFirstStartHint));
  FailureCause failure;
  failure.status = VI_ERROR_LIBRARY_NFOUND;
  failure.interface = first;
  EXPECT_TRUE(CauseDetails(failure).endsWith(
      "choose Communication > Interface…, or \"Simulated instrument\" to try Corvload without "
      "hardware."))
      << CauseDetails(failure).toStdString();
  // The backend is the same and still lacks its library: the origin alone removes the hint, even
  // when the chosen text is @ivi, the default itself.
  for (const InterfaceOrigin origin :
       {InterfaceOrigin::CommandLine, InterfaceOrigin::Environment, InterfaceOrigin::Setting}) {
    EXPECT_TRUE(DescribeInterface({"@ivi", origin}, installed).hint.isEmpty());
  }
  // The other half of the condition: nobody chose, but the backend is not missing its library, so
  // there is no hint.
  const InterfaceDetails simulated = DescribeInterface({}, MakeVisaBackend("@sim"));
  EXPECT_TRUE(simulated.hint.isEmpty());
  EXPECT_EQ(simulated.description, "built-in simulated bus");
}

}  // namespace
}  // namespace corvload
