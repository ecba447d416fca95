/*
 * Drives SystemVisa against a test library that is steered by FAKEVISA_* environment variables and
 * logs the calls it receives as JSON, so that what the caller passed can be compared with what
 * arrived on the other side. The fixture gives each test a fresh log in a temporary directory.
 * Further tests cover the search through several candidate paths and the way MakeVisaBackend picks
 * a real or a simulated backend from a string.
 */
#include "backends/visa_library/system_visa.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "link/visa_backend.h"

namespace corvload {
namespace {

const QString kLibrary = QStringLiteral(CORVLOAD_VISA_SHAPED_LIBRARY);
const QString kIncomplete = QStringLiteral(CORVLOAD_INCOMPLETE_LIBRARY);

class SystemVisaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log.isValid());
    qputenv("FAKEVISA_LOG", log.filePath("calls.jsonl").toLocal8Bit());
    // A test may leave these two set, and TearDown removes the log path alone, so they are cleared
    // before the next test starts.
    qunsetenv("FAKEVISA_FAIL");
    qunsetenv("FAKEVISA_REPLY");
  }
  void TearDown() override { qunsetenv("FAKEVISA_LOG"); }
  QList<QByteArray> LoggedCalls() {
    QFile f(log.filePath("calls.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // One call per line; without the trim, the final line feed would give an empty last element
    // and a count one too high.
    return f.readAll().trimmed().split('\n');
  }
  QTemporaryDir log;
};

TEST_F(SystemVisaTest, ValuesCrossTheLibraryBoundaryIntact) {
  SystemVisa visa({kLibrary});
  ASSERT_TRUE(visa.IsLoaded()) << visa.Description().toStdString();
  ViSession rm = 0;
  ViSession instr = 0;
  ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
  ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &instr), VI_SUCCESS);
  EXPECT_NE(instr, rm);
  EXPECT_EQ(visa.viSetAttribute(instr, VI_ATTR_TMO_VALUE, 0xFFFFFFFFu), VI_SUCCESS);
  ViUInt32 count = 0;
  // No NUL ends these six bytes, so the length must come from the count, and 0xE9 shows that bytes
  // above 0x7F get through.
  const ViByte line[] = {'*', 'R', 'S', 'T', '\n', 0xE9};
  EXPECT_EQ(visa.viWrite(instr, line, sizeof line, &count), VI_SUCCESS);
  EXPECT_EQ(count, 6u);

  // Set while the library is already in use, so it must look the variable up at the call. The
  // reply is 23 characters and a line feed, which makes the count 24.
  qputenv("FAKEVISA_REPLY", "-113,\"Undefined header\"\\n");
  ViByte buffer[1024];
  // The filling makes stray writes visible: 24 bytes read and 1000 untouched Zs make up the 1024,
  // with no NUL added.
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(visa.viRead(instr, buffer, 1024, &count), VI_SUCCESS);
  EXPECT_EQ(count, 24u);
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 26), "-113,\"Undefined header\"\nZZ");
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer) + 24, 1000), QByteArray(1000, 'Z'));

  char desc[256];
  visa.viStatusDesc(instr, VI_ERROR_TMO, desc);
  EXPECT_STREQ(desc, "Library description of BFFF0015.");
  EXPECT_EQ(visa.viGpibControlREN(instr, VI_GPIB_REN_DEASSERT_GTL), VI_SUCCESS);
  EXPECT_EQ(visa.viClose(instr), VI_SUCCESS);

  qputenv("FAKEVISA_FAIL", "viClose=BFFF000E");
  EXPECT_EQ(visa.viClose(rm), VI_ERROR_INV_OBJECT);

  const QList<QByteArray> calls = LoggedCalls();
  // The log follows the order of the calls, with viOpenDefaultRM at index 0. This must stop the
  // test on a mismatch, as the checks below index up to 8.
  ASSERT_EQ(calls.size(), 9);
  EXPECT_TRUE(calls[1].contains(R"("resource":"GPIB0::7::INSTR","mode":0,"timeout":0)"));
  EXPECT_TRUE(calls[2].contains(R"("attribute":1073676314,"value":4294967295)"));
  EXPECT_TRUE(calls[3].contains(R"("bytes":"*RST\u000a\u00e9","count":6)"));
  EXPECT_TRUE(calls[4].contains(R"("count":1024,"read":24)"));
  // 3221159957 is 0xBFFF0015, the status passed to viStatusDesc, logged unsigned.
  EXPECT_TRUE(calls[5].contains(R"("of":3221159957)"));
  EXPECT_TRUE(calls[6].contains(R"("mode":2)"));
  EXPECT_TRUE(calls[8].contains(R"("status":-1073807346)"));
}

TEST_F(SystemVisaTest, MissingOrIncompleteLibraryFailsTheResourceManager) {
  for (const QString& path : {QStringLiteral("/nonexistent/libvisa.so"), kIncomplete}) {
    SystemVisa visa({path});
    EXPECT_FALSE(visa.IsLoaded());
    ViSession rm = 0;
    EXPECT_EQ(visa.viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND) << path.toStdString();
    EXPECT_EQ(visa.viClose(rm), VI_ERROR_LIBRARY_NFOUND);
    // Not initialised, so the length check below relies on viStatusDesc writing a terminated text
    // even with no library loaded.
    char desc[256];
    visa.viStatusDesc(0, VI_ERROR_LIBRARY_NFOUND, desc);
    EXPECT_GT(std::strlen(desc), 0u);
  }
}

TEST_F(SystemVisaTest, LaterCandidatesAreTriedWhenEarlierOnesFail) {
  // Candidates are tried in order, and one that is absent or incomplete is passed over instead of
  // ending the search.
  SystemVisa visa({QStringLiteral("libsurely-not-here.so.0"), kIncomplete, kLibrary});
  EXPECT_TRUE(visa.IsLoaded());
  EXPECT_TRUE(visa.Description().contains("visa_shaped"));
}

TEST(VisaBackend, ChoiceFollowsTheVariableSyntax) {
  EXPECT_TRUE(MakeVisaBackend("@sim").simulated);
  EXPECT_FALSE(MakeVisaBackend("").simulated);
  EXPECT_FALSE(MakeVisaBackend("@ivi").simulated);
  const VisaBackend byPath = MakeVisaBackend(kLibrary);
  EXPECT_FALSE(byPath.simulated);
  ViSession rm = 0;
  EXPECT_EQ(byPath.visa->viOpenDefaultRM(&rm), VI_SUCCESS);

  // A bad file name before @sim still selects the simulated backend; the failure shows in the
  // description and as a negative status on opening.
  const VisaBackend broken = MakeVisaBackend("/nonexistent/bus.json@sim");
  EXPECT_TRUE(broken.simulated);
  EXPECT_TRUE(broken.description.contains("/nonexistent/bus.json"));
  EXPECT_LT(broken.visa->viOpenDefaultRM(&rm), 0);
}

}  // namespace
}  // namespace corvload
