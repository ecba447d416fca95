/*
 * Exercises the simulated VISA bus through the calls a client makes, and the JSON files that
 * describe such a bus. The bus tests open a session on the default bus, write messages and compare
 * the status and the bytes read back. Time is not spent: the bus gets a callback that adds up the
 * requested sleeps, so timeouts and reply delays are checked as sums. The file tests write a
 * description to a temporary directory, load it, and look at the instruments or at the error text.
 * Some talk to an instrument directly, without a bus or session.
 */
#include "backends/simulated/simulated_visa.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace corvload {
namespace {

using std::chrono::milliseconds;

// Goes past the bus, so no session, timeout or reply delay plays a part; what comes back is the
// instrument's own answer, up to 4096 bytes.
QByteArray Ask(ScpiInstrument& instrument, const QByteArray& query) {
  instrument.Receive(query);
  return instrument.TakeResponse(4096);
}

class SimulatedBusTest : public ::testing::Test {
 protected:
  // Each sleep the bus asks for is added to `slept` instead of being waited for.
  SimulatedBusTest() : visa(SimulatedVisa::DefaultBus(), [this](milliseconds d) { slept += d; }) {}

  // For names that must open. Tests of refused names call viOpen themselves to see its status.
  ViSession Open(const char* resource) {
    ViSession s = 0;
    EXPECT_EQ(visa.viOpen(rm, resource, VI_NO_LOCK, 0, &s), VI_SUCCESS);
    return s;
  }
  void Write(ViSession s, const QByteArray& bytes, ViStatus expected = VI_SUCCESS) {
    ViUInt32 count = 0;
    EXPECT_EQ(visa.viWrite(s, reinterpret_cast<const ViByte*>(bytes.constData()),
                           static_cast<ViUInt32>(bytes.size()), &count),
              expected);
  }
  // Takes at most 1024 bytes in one call. The result is cut to the count the bus reports, so a
  // read that fails without data gives an empty array.
  QByteArray Read(ViSession s, ViStatus expected = VI_SUCCESS) {
    ViByte buffer[1024] = {};
    ViUInt32 count = 0;
    EXPECT_EQ(visa.viRead(s, buffer, sizeof buffer, &count), expected);
    return QByteArray(reinterpret_cast<char*>(buffer), count);
  }
  // Every Open needs this resource manager session; the ASSERT keeps a test from running without
  // it.
  void SetUp() override { ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS); }

  // Declared before `visa`, whose callback writes to it, so that it is constructed first and
  // destroyed last.
  milliseconds slept{0};
  SimulatedVisa visa;
  ViSession rm = 0;
};

// The two bad messages queue -113 and then -102, and each query removes one error. The three
// spellings of the query (short, long with the optional NEXT, lower case) must reach the same
// queue, otherwise the third would not find it empty.
TEST_F(SimulatedBusTest, ErrorQueryAnswersOldestFirstThenNoError) {
  const ViSession s = Open("GPIB0::7::INSTR");
  Write(s, "FOO");
  Write(s, "1X");
  Write(s, ":SYST:ERR?");
  EXPECT_EQ(Read(s), "-113,\"Undefined header\"\n");
  Write(s, ":system:error:next?");
  EXPECT_EQ(Read(s), "-102,\"Syntax error\"\n");
  Write(s, ":syst:err?");
  EXPECT_EQ(Read(s), "0,\"No error\"\n");
  Write(s, "*IDN?");
  EXPECT_EQ(Read(s), "Corvane,CRV-310,SIM0001,1.00\n");
  // Set with an exponent and without the SOUR node, then queried with it: both headers name one
  // setting, which is answered in plain digits.
  Write(s, "FREQ 1.5E6");
  Write(s, "SOUR:FREQ?");
  EXPECT_EQ(Read(s), "1500000\n");
}

TEST_F(SimulatedBusTest, OneWriteMayCarrySeveralMessages) {
  const ViSession s = Open("GPIB0::7::INSTR");
  // The newlines divide this into three messages. The second is refused for its suffix and must
  // leave the 2 MHz of the first in place, so the query answers 2000000.
  Write(s, "FREQ 2 MHZ\nFREQ 5 garbage\nFREQ?\n");
  EXPECT_EQ(Read(s), "2000000\n");
  // After the semicolon, ERR? is still taken under SYST. The first query removes the error left by
  // the write above, the second finds the queue empty, and both answers come back on one line.
  Write(s, "SYST:ERR?;ERR?");
  EXPECT_EQ(Read(s), "-131,\"Invalid suffix\";0,\"No error\"\n");
}

TEST_F(SimulatedBusTest, ALongAnswerIsReadInParts) {
  const ViSession s = Open("GPIB0::7::INSTR");
  Write(s, "*IDN?");
  ViByte buffer[8] = {};
  ViUInt32 count = 0;
  // Eight bytes hold just "Corvane,". The status says that the buffer filled before the answer
  // ended, and the next read goes on from the ninth byte.
  EXPECT_EQ(visa.viRead(s, buffer, sizeof buffer, &count), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), count), "Corvane,");
  EXPECT_EQ(Read(s), "CRV-310,SIM0001,1.00\n");
}

// Setting a frequency produces no answer, so the read has nothing to return and must use up the
// whole 250 ms, counted in `slept`.
TEST_F(SimulatedBusTest, ReadWithoutAnAnswerTimesOutAfterTheSessionTimeout) {
  const ViSession s = Open("GPIB0::7::INSTR");
  ASSERT_EQ(visa.viSetAttribute(s, VI_ATTR_TMO_VALUE, 250), VI_SUCCESS);
  Write(s, "FREQ 1");
  EXPECT_EQ(Read(s, VI_ERROR_TMO), "");
  EXPECT_EQ(slept, milliseconds(250));
}

// The default bus has no instrument at address 12. Opening does not notice this; the first call
// that needs a listener does.
TEST_F(SimulatedBusTest, AbsentInstrumentOpensButRefusesWrites) {
  const ViSession s = Open("GPIB0::12::INSTR");
  Write(s, "*RST", VI_ERROR_NLISTENERS);
  EXPECT_EQ(visa.viGpibControlREN(s, VI_GPIB_REN_DEASSERT_GTL), VI_ERROR_NLISTENERS);
}

// A malformed address (7.5) and one past 30 make the name itself invalid, while board 1 is a valid
// name for something that is not found. Lower case and address 0, the lowest, are accepted.
TEST_F(SimulatedBusTest, ResourceNamesOutsideBoardZeroOrTheAddressRangeAreRefused) {
  ViSession s = 0;
  EXPECT_EQ(visa.viOpen(rm, "GPIB0::7.5::INSTR", VI_NO_LOCK, 0, &s), VI_ERROR_INV_RSRC_NAME);
  EXPECT_EQ(visa.viOpen(rm, "GPIB0::31::INSTR", VI_NO_LOCK, 0, &s), VI_ERROR_INV_RSRC_NAME);
  EXPECT_EQ(visa.viOpen(rm, "GPIB1::7::INSTR", VI_NO_LOCK, 0, &s), VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(visa.viOpen(rm, "gpib0::0::instr", VI_NO_LOCK, 0, &s), VI_SUCCESS);
}

TEST_F(SimulatedBusTest, GoToLocalAndClosing) {
  const ViSession s = Open("GPIB0::7::INSTR");
  Write(s, "OUTP ON");
  ScpiInstrument* instrument = visa.InstrumentAt(7);
  ASSERT_NE(instrument, nullptr);
  // The write is what put the instrument into remote; the call below takes it out again.
  EXPECT_TRUE(instrument->IsRemote());
  EXPECT_EQ(visa.viGpibControlREN(s, VI_GPIB_REN_DEASSERT_GTL), VI_SUCCESS);
  EXPECT_FALSE(instrument->IsRemote());
  EXPECT_EQ(visa.viClose(s), VI_SUCCESS);
  EXPECT_EQ(visa.viClose(s), VI_ERROR_INV_OBJECT);
  // Closing the resource manager closes what was opened through it.
  const ViSession t = Open("GPIB0::7::INSTR");
  // `t` is opened before this and not closed by itself, so the error on the next line can only
  // come from closing its resource manager.
  EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
  EXPECT_EQ(visa.viClose(t), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(visa.viClose(rm), VI_ERROR_INV_OBJECT);
}

// REN itself is not simulated: only deasserting it with Go To Local reaches the instrument, the
// other modes are accepted and change nothing, and a mode past the last is refused.
TEST_F(SimulatedBusTest, OnlyDeassertingRenGoesToLocal) {
  const ViSession s = Open("GPIB0::7::INSTR");
  ScpiInstrument* instrument = visa.InstrumentAt(7);
  ASSERT_NE(instrument, nullptr);
  // Runs one past the last defined mode, 6, so that the refusal of 7 is covered too.
  for (ViUInt16 mode = 0; mode <= 7; ++mode) {
    SCOPED_TRACE(mode);
    // Puts the instrument back into remote in every round. Without it, the local state left by the
    // Go To Local mode would carry over into the modes after it.
    Write(s, "OUTP ON");
    const bool local = mode == VI_GPIB_REN_DEASSERT_GTL;
    EXPECT_EQ(visa.viGpibControlREN(s, mode), mode == 7 ? VI_ERROR_INV_MODE : VI_SUCCESS);
    EXPECT_EQ(instrument->IsRemote(), !local);
  }
  // The resource manager is a valid session but has no instrument behind it, so the call is
  // refused.
  EXPECT_EQ(visa.viGpibControlREN(rm, VI_GPIB_REN_DEASSERT_GTL), VI_ERROR_INV_OBJECT);
}

TEST_F(SimulatedBusTest, StatusDescriptionsComeFromTheStandard) {
  char desc[VI_FIND_BUFLEN];
  visa.viStatusDesc(rm, VI_ERROR_TMO, desc);
  EXPECT_STREQ(desc, "Timeout expired before operation completed.");
  // The code is written as an unsigned literal because its top bit is set; the cast gives the
  // negative number that ViStatus holds.
  visa.viStatusDesc(rm, static_cast<ViStatus>(0xBFFF0035u), desc);
  EXPECT_STREQ(desc, "Violation of raw read protocol occurred during transfer.");
}

class BusFileTest : public ::testing::Test {
 protected:
  // Returns the path, ready for LoadBus. The file is closed, and so flushed, when `f` goes out of
  // scope, before the caller opens it. Truncating lets one test write many descriptions in turn
  // without remains of a longer one.
  QString Write(const QByteArray& json) {
    const QString path = dir.filePath("bus.json");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(BusFileTest, DescribesInstrumentsHeadersAndDelays) {
  QString error;
  const auto bus = SimulatedVisa::LoadBus(
      Write(R"({"instruments":[{"address":3,"idn":"ACME,X1,0,2","commands":["MEASure:VOLTage?",
               "[SENSe:]RANGe"],"replyDelayMs":400},{"address":9}]})"),
      &error);
  ASSERT_TRUE(bus) << error.toStdString();
  ASSERT_EQ(bus->size(), 2u);
  milliseconds slept{0};
  SimulatedVisa visa(*bus, [&](milliseconds d) { slept += d; });
  ViSession rm = 0;
  ViSession s = 0;
  visa.viOpenDefaultRM(&rm);
  visa.viOpen(rm, "GPIB0::3::INSTR", VI_NO_LOCK, 0, &s);
  // The messages below go directly to the instrument of the bus, past the session, so the only
  // delay counted later is that of the *IDN? reply.
  ScpiInstrument& acme = *visa.InstrumentAt(3);
  acme.Receive("RANG 5");
  acme.Receive("SENS:RANGE 5");
  acme.Receive("MEAS:VOLT 5");  // query only
  acme.Receive("FREQ 1");       // not this instrument's
  // The two spellings of the range command, without and with the optional SENSe node, leave no
  // error; the last two messages queue one each.
  EXPECT_EQ(acme.ErrorQueue().size(), 2u);
  ViUInt32 count = 0;
  ViByte buffer[64];
  const QByteArray idn = "*IDN?";
  visa.viWrite(s, reinterpret_cast<const ViByte*>(idn.constData()), 5, &count);
  EXPECT_EQ(visa.viRead(s, buffer, sizeof buffer, &count), VI_SUCCESS);
  EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), count), "ACME,X1,0,2\n");
  EXPECT_EQ(slept, milliseconds(400));
  // A reply slower than the session's timeout is a timeout.
  visa.viSetAttribute(s, VI_ATTR_TMO_VALUE, 100);
  // The same query again, now with 100 ms allowed for a reply that takes 400.
  visa.viWrite(s, reinterpret_cast<const ViByte*>(idn.constData()), 5, &count);
  EXPECT_EQ(visa.viRead(s, buffer, sizeof buffer, &count), VI_ERROR_TMO);
  // An entry with nothing but an address is enough to make an instrument.
  EXPECT_NE(visa.InstrumentAt(9), nullptr);
}

TEST_F(BusFileTest, ErrorsQueuedAtStartAndAnInstrumentWithoutAnErrorQueue) {
  QString error;
  const auto bus = SimulatedVisa::LoadBus(
      Write(R"({"instruments":[{"address":3,"queuedErrors":[{"number":-221,"text":"Settings )"
            R"(conflict"},{"number":5,"text":"Own error"}]},{"address":4,"errorQueryReply":)"
            R"("\u0000OK\u00ff"}]})"),
      &error);
  ASSERT_TRUE(bus) << error.toStdString();
  ScpiInstrument queued((*bus)[0]);
  // Errors from the file are answered in the order listed, then the queue is empty as usual.
  EXPECT_EQ(Ask(queued, "SYST:ERR?"), "-221,\"Settings conflict\"\n");
  EXPECT_EQ(Ask(queued, "SYST:ERR?"), "5,\"Own error\"\n");
  EXPECT_EQ(Ask(queued, "SYST:ERR?"), "0,\"No error\"\n");
  ScpiInstrument noQueue((*bus)[1]);
  noQueue.Receive("VOLT 5");
  // The configured reply is sent unchanged, with a newline added, and the second query gets the
  // same again. The length 5 is needed because the text starts with a zero byte, where a plain C
  // string would end.
  EXPECT_EQ(Ask(noQueue, ":syst:err?"), QByteArray("\0OK\xFF\n", 5));
  EXPECT_EQ(Ask(noQueue, ":syst:err?"), QByteArray("\0OK\xFF\n", 5));
}

TEST_F(BusFileTest, UnusableFilesSayWhy) {
  const struct {
    QByteArray json;
    const char* reason;
  } cases[] = {
      {"{\"instruments\": [", "not valid JSON"},
      {"[]", "instruments"},
      {R"({"instruments":[7]})", "instrument 1: expected an object"},
      {R"({"instruments":[{}]})", "address"},
      {R"({"instruments":[{"address":31}]})", "address"},
      {R"({"instruments":[{"address":-1}]})", "address"},
      {R"({"instruments":[{"address":7.5}]})", "address"},
      {R"({"instruments":[{"address":1e300}]})", "address"},
      {R"({"instruments":[{"address":"7"}]})", "address"},
      {R"({"instruments":[{"address":4},{"address":4}]})", "instrument 2: address 4 is used twice"},
      {R"({"instruments":[{"address":4,"replyDelay":5}]})", "unknown key \"replyDelay\""},
      {R"({"instruments":[{"address":4,"idn":"A\nB"}]})", "idn"},
      {R"({"instruments":[{"address":4,"idn":5}]})", "idn"},
      {R"({"instruments":[{"address":4,"commands":"FREQ"}]})", "must be an array"},
      {R"({"instruments":[{"address":4,"commands":[5]}]})", "command 5: not a text"},
      {R"({"instruments":[{"address":4,"commands":["FREQ[:CW"]}]})",
       "command \"FREQ[:CW\": not a command header"},
      {R"({"instruments":[{"address":4,"commands":["FREQ <numeric:Hz:9:1>"]}]})",
       "<numeric:Hz:9:1>: expected <numeric:unit:minimum:maximum>"},
      {R"({"instruments":[{"address":4,"commands":["FOO <integer:1:1e200>"]}]})",
       "command \"FOO <integer:1:1e200>\": <integer:1:1e200>: the range of an integer lies "
       "within -9007199254740992 and 9007199254740992 (2^53)"},
      {R"({"instruments":[{"address":4,"commands":["FOO <integer:-1e16:0>"]}]})", "(2^53)"},
      {R"({"instruments":[{"address":4,"replyDelayMs":-1}]})", "replyDelayMs"},
      {R"({"instruments":[{"address":4,"replyDelayMs":1e300}]})",
       "\"replyDelayMs\" must be a whole number of milliseconds from 0 to 3600000"},
      {R"({"instruments":[{"address":4,"replyDelayMs":0.5}]})", "replyDelayMs"},
      {R"({"instruments":[{"address":4,"replyDelayMs":"700"}]})", "replyDelayMs"},
      {R"({"instruments":[{"address":4,"queuedErrors":[-113]}]})", "queuedErrors"},
      {R"({"instruments":[{"address":4,"queuedErrors":[{"number":1.5,"text":"x"}]}]})",
       "queuedErrors"},
      {R"({"instruments":[{"address":4,"queuedErrors":[{"number":1,"text":"a\"b"}]}]})",
       "queuedErrors"},
      {R"({"instruments":[{"address":4,"queuedErrors":[{"number":1,"text":"x","n":2}]}]})",
       "queuedErrors"},
      {R"({"instruments":[{"address":4,"errorQueryReply":"A\nB"}]})", "errorQueryReply"},
      {R"({"instruments":[{"address":4,"errorQueryReply":"\u20ac"}]})", "errorQueryReply"},
  };
  for (const auto& c : cases) {
    QString error;
    // Prints the JSON on failure, since all cases share this line and the same file name.
    EXPECT_FALSE(SimulatedVisa::LoadBus(Write(c.json), &error)) << c.json.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
  }
  QString error;
  EXPECT_FALSE(SimulatedVisa::LoadBus(dir.filePath("missing.json"), &error));
  EXPECT_TRUE(error.contains("missing.json"));
}

// The counterpart of the refusals above: the longest delay and the lowest and highest address
// load. 30.0 is taken because its value is whole, unlike 7.5.
TEST_F(BusFileTest, TheLargestNumbersAllowedAreTaken) {
  QString error;
  const auto bus = SimulatedVisa::LoadBus(
      Write(R"({"instruments":[{"address":0,"replyDelayMs":3600000},{"address":30.0}]})"), &error);
  ASSERT_TRUE(bus) << error.toStdString();
  EXPECT_EQ(bus->front().replyDelay, milliseconds(3600000));
  EXPECT_EQ(bus->back().address, 30);
}

// The widest integer range is 2^53 either way: every whole number in it is exact, and a value
// out of it is refused rather than turned into a 64-bit integer it does not fit.
TEST_F(BusFileTest, TheWidestIntegerRangeHoldsItsLimits) {
  QString error;
  const auto bus =
      SimulatedVisa::LoadBus(Write(R"({"instruments":[{"address":4,"commands":)"
                                   R"(["FOO <integer:-9007199254740992:9007199254740992>"]}]})"),
                             &error);
  ASSERT_TRUE(bus) << error.toStdString();
  ScpiInstrument instrument(bus->front());
  // The first two values lie outside the range and queue an error each. MAX and MIN then answer
  // the limits, and 9007199254740991, one below the upper limit, must come back with every digit
  // intact.
  instrument.Receive("FOO 1e200;FOO -1e19;:FOO? MAX;:FOO? MIN;:FOO 9007199254740991;:FOO?\n");
  EXPECT_EQ(instrument.TakeResponse(200), "9007199254740992;-9007199254740992;9007199254740991\n");
  ASSERT_EQ(instrument.ErrorQueue().size(), 2u);
  EXPECT_EQ(instrument.ErrorQueue()[0].number, -222);
  EXPECT_EQ(instrument.ErrorQueue()[1].number, -222);
}

#ifdef Q_OS_UNIX
// Only a regular file is read: a pipe with no writer, or a device, would block start-up or
// never end.
TEST_F(BusFileTest, APipeOrADeviceIsRefusedAtOnce) {
  const QString fifo = dir.filePath("bus.fifo");
  // The owner may read and write the pipe, so the refusal below cannot come from its permissions.
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const struct {
    QString path;
    const char* reason;
  } cases[] = {{fifo, "a named pipe, not a regular file"},
               {QStringLiteral("/dev/zero"), "a device, not a regular file"}};
  for (const auto& c : cases) {
    QString error;
    EXPECT_FALSE(SimulatedVisa::LoadBus(c.path, &error));
    // Compares the whole message, not a part of it: the path, a colon and the kind of file found.
    EXPECT_EQ(error, c.path + ": " + c.reason);
  }
}
#endif
}  // namespace
}  // namespace corvload
