/*
 * Messages go into a ScpiInstrument through Receive, and the tests then compare its error queue
 * and the answer taken with TakeResponse. Tables cover single messages and queries on a new
 * built-in instrument per row, so nothing carries over between rows. Further tests cover message
 * ends, queue overflow, matching cost, self-made descriptions and the example files. Order matters
 * within a test: an answer still waiting when the next message arrives is lost and leaves error
 * -410.
 */
#include "instruments/scpi_instrument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "backends/simulated/simulated_visa.h"

namespace corvload {
namespace {

// Looks at the queue without emptying it, unlike SYST:ERR?, which removes the entry it answers.
// Call it as often as needed; send *CLS to start again.
QList<int> NumbersOf(const ScpiInstrument& instrument) {
  QList<int> out;
  for (const ScpiError& e : instrument.ErrorQueue()) out << e.number;
  return out;
}

// Joins number and text without the quotes and line feed of a SYST:ERR? answer, so an entry reads
// "-113,Undefined header".
QList<QByteArray> QueueOf(const ScpiInstrument& instrument) {
  QList<QByteArray> out;
  for (const ScpiError& e : instrument.ErrorQueue()) {
    out << QByteArray::number(e.number) + "," + e.text;
  }
  return out;
}

// A new instrument starts with an empty queue and its default settings: FREQ? answers 1000 and
// OUTP? answers 0 before anything is set.
ScpiInstrument BuiltIn() { return ScpiInstrument(SimulatedVisa::DefaultBus().front()); }

// Take any waiting answer before calling this, or the query discards it and queues -410.
QByteArray Ask(ScpiInstrument& instrument, const QByteArray& query) {
  instrument.Receive(query);
  return instrument.TakeResponse(4096);
}

// One program message to the built-in instrument, and the errors it leaves, oldest first.
struct CommandCase {
  const char* message;
  // Empty when the message must be accepted.
  QList<int> errors;
};

// The fixture adds nothing; it lets the Accepted and Rejected tables share one test body.
class BuiltInCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(BuiltInCommandTest, LeavesTheErrorsARealInstrumentWould) {
  ScpiInstrument instrument = BuiltIn();
  instrument.Receive(GetParam().message);
  // The whole list is compared, so an extra error or a different order fails as a missing one
  // does.
  EXPECT_EQ(NumbersOf(instrument), GetParam().errors) << GetParam().message;
}

// Some rows sit on a limit. "#H3E8" is hexadecimal for 1000, the lowest frequency, and "*ESE
// 254.6" rounds to 255, the highest mask. In the row with *CLS, the common command leaves the
// header level alone, so "STAT OFF" still means OUTP:STAT OFF.
INSTANTIATE_TEST_SUITE_P(
    Accepted, BuiltInCommandTest,
    ::testing::Values(
        CommandCase{"SOURce:FREQuency:CW 1.5E6", {}}, CommandCase{"freq 2.5 GHz", {}},
        CommandCase{"FREQ 100kHz", {}}, CommandCase{"FREQ 1.5 E 6", {}},
        CommandCase{"FREQ +.5e4", {}}, CommandCase{"FREQ 10 MHZ", {}},
        CommandCase{"FREQ 10 MAHZ", {}}, CommandCase{"FREQ MAXimum", {}},
        CommandCase{"FREQ min", {}}, CommandCase{"FREQ DEF", {}}, CommandCase{"FREQ #H3E8", {}},
        CommandCase{"POW -10", {}}, CommandCase{"POW -10 DBM", {}},
        CommandCase{"POWer:LEVel 20", {}}, CommandCase{"OUTP ON", {}},
        CommandCase{"OUTPut:STATe off", {}}, CommandCase{"OUTP 0", {}}, CommandCase{"OUTP 2", {}},
        CommandCase{"TRIG:SOUR IMM", {}}, CommandCase{"TRIGger:SOURce external", {}},
        CommandCase{"TRIG:SOUR BUS", {}}, CommandCase{"DISP:TEXT \"a;b, \"\"c\"\"\"", {}},
        CommandCase{"DISP:TEXT 'it''s'", {}}, CommandCase{"INIT", {}},
        CommandCase{"INITiate:IMMediate", {}}, CommandCase{"ABOR", {}},
        CommandCase{"SYST:PRES", {}}, CommandCase{"*ESE 255", {}}, CommandCase{"*SRE 0", {}},
        CommandCase{"*ESE 254.6", {}}, CommandCase{"*CLS", {}}, CommandCase{"*WAI", {}},
        CommandCase{"*OPC", {}}, CommandCase{"\t FREQ\t1e6 \r", {}},
        // After a semicolon a header goes on from the previous header's level.
        CommandCase{"SOUR:FREQ 1e6;POW -5", {}},
        CommandCase{"FREQ 1e6;:OUTP:STAT ON;*CLS;STAT OFF", {}},
        CommandCase{"OUTP ON ; TRIG:SOUR BUS", {}}));

// The number tells which check refused the unit. "#15abcde" is a well-formed block, one length
// digit and five bytes, so FREQ refuses its type with -104 and not its syntax. "*ESE 255.5" rounds
// to 256 and is out of range. In the last row the quoted semicolon does not split the message: the
// stray x gives -103, and the next unit gives -138.
INSTANTIATE_TEST_SUITE_P(
    Rejected, BuiltInCommandTest,
    ::testing::Values(
        // -102: malformed headers, data or message units
        CommandCase{"1FREQ 5", {-102}}, CommandCase{"FREQ:: 5", {-102}},
        CommandCase{"FREQ,5", {-102}}, CommandCase{"DISP:TEXT \"open", {-102}},
        CommandCase{"FREQ 1e6;;OUTP 1", {-102}}, CommandCase{"FREQ 1e6;", {-102}},
        CommandCase{"FREQ 5,", {-102}}, CommandCase{"FREQ $5", {-102}},
        CommandCase{"FREQ #HXYZ", {-102}}, CommandCase{"FREQ (1", {-102}},
        // -103: two data without a comma between them
        CommandCase{"FREQ 5 6", {-103}}, CommandCase{"OUTP ON OFF", {-103}},
        CommandCase{"DISP:TEXT \"a\"\"b\" \"c\"", {-103}},
        // -104: data of a type the parameter never takes
        CommandCase{"TRIG:SOUR 5", {-104}}, CommandCase{"DISP:TEXT hello", {-104}},
        CommandCase{"DISP:TEXT 5", {-104}}, CommandCase{"FREQ \"5\"", {-104}},
        CommandCase{"OUTP \"ON\"", {-104}}, CommandCase{"FREQ #15abcde", {-104}},
        CommandCase{"FREQ (1+2)", {-104}}, CommandCase{"*ESE \"1\"", {-104}},
        // -108: more parameters than the command takes
        CommandCase{"FREQ 1e6,2e6", {-108}}, CommandCase{"INIT 1", {-108}},
        CommandCase{"*RST ALL", {-108}}, CommandCase{"*CLS 1", {-108}},
        CommandCase{"*IDN? 1", {-108}}, CommandCase{"SYST:ERR? ALL", {-108}},
        CommandCase{"OUTP? 1", {-108}}, CommandCase{"FREQ? MIN,MAX", {-108}},
        // -109: fewer
        CommandCase{"FREQ", {-109}}, CommandCase{"OUTP", {-109}}, CommandCase{"TRIG:SOUR", {-109}},
        CommandCase{"*ESE", {-109}}, CommandCase{"DISP:TEXT", {-109}},
        // -113: headers the instrument does not have, and queries of commands without one
        CommandCase{"VOLT 5", {-113}}, CommandCase{"FRE 1", {-113}},
        CommandCase{"FREQUENCI 1", {-113}}, CommandCase{"SYST:VERS 2", {-113}},
        CommandCase{"*XYZ", {-113}}, CommandCase{"INIT?", {-113}}, CommandCase{"*RST?", {-113}},
        CommandCase{"FREQ:CW:CW 1", {-113}},
        CommandCase{"OUTP:STAT ON;FREQ 1e6", {-113}},  // OUTPut:FREQuency
        // -131 and -138: suffixes
        CommandCase{"FREQ 5 garbage", {-131}}, CommandCase{"FREQ 5 V", {-131}},
        CommandCase{"POW -10 MDBM", {-131}}, CommandCase{"OUTP 1 V", {-138}},
        CommandCase{"*ESE 5 HZ", {-138}},
        // -222: numbers outside the command's range
        CommandCase{"FREQ 10 GHZ", {-222}}, CommandCase{"FREQ 999", {-222}},
        CommandCase{"FREQ 1e999", {-222}}, CommandCase{"POW 21", {-222}},
        CommandCase{"*ESE 256", {-222}}, CommandCase{"*SRE -1", {-222}},
        CommandCase{"*ESE 255.5", {-222}},
        // -224: character data the parameter does not know
        CommandCase{"OUTP MAYBE", {-224}}, CommandCase{"TRIG:SOUR INTernal", {-224}},
        CommandCase{"TRIG:SOUR IMMED", {-224}}, CommandCase{"FREQ HIGH", {-224}},
        CommandCase{"FREQ? HIGH", {-224}},
        // each unit of a message is checked, and a fault ends only its own unit
        CommandCase{"FREQ 1e6;FOO;OUTP 1", {-113}},
        CommandCase{"OUTP MAYBE;FREQ 1e12;DISP:TEXT 'ok'", {-224, -222}},
        CommandCase{"FREQ 5 6;POW 99", {-103, -222}},
        CommandCase{"DISP:TEXT 'a;b' x;:OUTP 9 V", {-103, -138}}));

// Messages to the built-in instrument, and what a query then answers.
struct AnswerCase {
  // Sent one by one. A query does not belong here: its unread answer would be interrupted, and the
  // -410 would fail the test.
  QList<QByteArray> before;
  QByteArray query;
  // Includes the line feed that ends an answer.
  QByteArray answer;
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, QueriesAnswerTheCheckedValue) {
  ScpiInstrument instrument = BuiltIn();
  for (const QByteArray& m : GetParam().before) instrument.Receive(m);
  EXPECT_EQ(Ask(instrument, GetParam().query), GetParam().answer);
  // Catches a refused setup message even when the value it should have set is the one already
  // there.
  EXPECT_TRUE(instrument.ErrorQueue().empty()) << QueueOf(instrument).join(' ').toStdString();
}

// Answers come in a normal form, not as typed: "external" reads back as EXT, "#B1010" as 10, and a
// string in double quotes with inner quotes doubled. In the last row POW and FREQ? both continue
// from SOUR, so the two answers join as "-3;2000000".
INSTANTIATE_TEST_SUITE_P(
    Queries, AnswerTest,
    ::testing::Values(
        AnswerCase{{"FREQ 1.5 MHZ"}, "FREQ?", "1500000\n"},
        AnswerCase{{"FREQ 2.5GHz"}, "SOUR:FREQ:CW?", "2500000000\n"},
        AnswerCase{{"FREQ 100 KHZ"}, "FREQ?", "100000\n"},
        AnswerCase{{"FREQ MAX"}, "FREQ?", "6000000000\n"}, AnswerCase{{}, "FREQ? MIN", "1000\n"},
        AnswerCase{{}, "FREQ?", "1000\n"},  // nearest zero in range
        AnswerCase{{"POW -20", "*RST"}, "POW?", "0\n"},
        AnswerCase{{"POW -20 dBm", "FREQ 7e5"}, "POW?", "-20\n"},
        AnswerCase{{"POW MIN"}, "POW?", "-130\n"}, AnswerCase{{"OUTP 2"}, "OUTP?", "1\n"},
        AnswerCase{{"OUTP ON", "OUTP OFF"}, "OUTP:STAT?", "0\n"},
        AnswerCase{{}, "TRIG:SOUR?", "IMM\n"},
        AnswerCase{{"TRIG:SOUR external"}, "TRIG:SOUR?", "EXT\n"},
        AnswerCase{{"DISP:TEXT 'say \"hi\"'"}, "DISP:TEXT?", "\"say \"\"hi\"\"\"\n"},
        AnswerCase{{"*ESE 254.6"}, "*ESE?", "255\n"}, AnswerCase{{"*SRE #B1010"}, "*SRE?", "10\n"},
        AnswerCase{{}, "*OPC?", "1\n"}, AnswerCase{{}, "SYST:VERS?", "1999.0\n"},
        // Several queries in one message give one answer, its parts separated by semicolons.
        AnswerCase{{}, "*IDN?;*OPC?;:OUTP?", "Corvane,CRV-310,SIM0001,1.00;1;0\n"},
        AnswerCase{{"SOUR:FREQ 2e6;POW -3"}, "SOUR:POW?;FREQ?", "-3;2000000\n"}));

TEST(ScpiMessages, EveryLineFeedEndsAMessageAndTheWriteEndsTheLast) {
  ScpiInstrument instrument = BuiltIn();
  // The level reached after the first message's semicolon does not carry over into the
  // second message.
  instrument.Receive("SOUR:FREQ 2e6;POW -3\nPOW -4\r\nFOO\nFREQ?");
  // FOO is the only fault: the CR after "POW -4" counts as white space, and FREQ? is complete
  // without a line feed because the write ends there.
  EXPECT_EQ(NumbersOf(instrument), QList<int>{-113});
  EXPECT_EQ(instrument.TakeResponse(100), "2000000\n");
  // The line feed after the query must not drop the answer it has just produced.
  EXPECT_EQ(Ask(instrument, "POW?\n"), "-4\n");
  // An answer not read before the next message is discarded, even within one write.
  instrument.Receive("*CLS\n*IDN?\n*OPC?\n");
  // The *IDN? answer was waiting when *OPC? arrived, which costs one -410 and leaves just the
  // later answer to read.
  EXPECT_EQ(QueueOf(instrument), QList<QByteArray>{"-410,Query INTERRUPTED"});
  EXPECT_EQ(instrument.TakeResponse(100), "1\n");
  // Blank messages are no error.
  instrument.Receive("*CLS\n\n  \n\r\n");
  EXPECT_TRUE(instrument.ErrorQueue().empty());
  EXPECT_FALSE(instrument.HasResponse());
}

TEST(ScpiMessages, AnswersAreTakenInParts) {
  ScpiInstrument instrument = BuiltIn();
  instrument.Receive("*IDN?");
  // "Corvane," is exactly eight bytes; the rest stays waiting, and the line feed comes with the
  // last part.
  EXPECT_EQ(instrument.TakeResponse(8), "Corvane,");
  EXPECT_TRUE(instrument.HasResponse());
  EXPECT_EQ(instrument.TakeResponse(100), "CRV-310,SIM0001,1.00\n");
  EXPECT_FALSE(instrument.HasResponse());
}

TEST(ScpiErrorQueue, ReadsOldestFirstClearsAndOverflows) {
  ScpiInstrument instrument = BuiltIn();
  instrument.Receive("FOO");
  instrument.Receive("1X");
  EXPECT_EQ(Ask(instrument, ":SYST:ERR?"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(Ask(instrument, ":system:error:next?"), "-102,\"Syntax error\"\n");
  EXPECT_EQ(Ask(instrument, ":syst:err?"), "0,\"No error\"\n");
  // *CLS also removes the errors of earlier units in its own message.
  instrument.Receive("FOO;1X;*CLS");
  EXPECT_TRUE(instrument.ErrorQueue().empty());
  for (std::size_t i = 0; i < ScpiInstrument::kQueueCapacity + 3; ++i) instrument.Receive("FOO");
  const QList<QByteArray> queue = QueueOf(instrument);
  // On overflow the queue keeps its size: the oldest errors stay, the last place turns into -350,
  // and further errors are lost.
  ASSERT_EQ(queue.size(), static_cast<qsizetype>(ScpiInstrument::kQueueCapacity));
  EXPECT_EQ(queue.first(), "-113,Undefined header");
  EXPECT_EQ(queue.last(), "-350,Queue overflow");
}

// The leading colons return each header to the root. Without one, INIT after TRIG:SOUR would be
// read as TRIG:INIT and give -113 instead of the error meant.
TEST(ScpiErrorQueue, EachFaultCarriesTheStandardText) {
  ScpiInstrument instrument = BuiltIn();
  instrument.Receive(
      ":FREQ 5 6;:TRIG:SOUR 5;:INIT 1;:FREQ;:FREQ 5 V;:OUTP 1 V;:FREQ 1;:OUTP MAYBE;FREQ:: 1");
  EXPECT_EQ(QueueOf(instrument),
            (QList<QByteArray>{
                "-103,Invalid separator", "-104,Data type error", "-108,Parameter not allowed",
                "-109,Missing parameter", "-131,Invalid suffix", "-138,Suffix not allowed",
                "-222,Data out of range", "-224,Illegal parameter value", "-102,Syntax error"}));
}

TEST(ScpiHeaders, ManyOptionalNodesStillMatchQuickly) {
  // Sixty optional nodes of one word, and a header of thirty of those words and another one:
  // a search that tries every way of skipping nodes would take about 1e17 steps to refuse it.
  QString pattern = "TOP";
  for (int i = 0; i < 60; ++i) pattern += "[:NODE]";
  QStringList words(30, "NODE");
  const QString header = "TOP:" + words.join(':') + ":LEAF";
  // Choosing which thirty of the sixty nodes take the words gives C(60,30), about 1.2e17 ways, and
  // LEAF makes every one of them fail.
  EXPECT_FALSE(ScpiInstrument::HeaderMatches(pattern, header));
  EXPECT_TRUE(ScpiInstrument::HeaderMatches(pattern, "TOP:" + words.join(':')));

  InstrumentDescription description;
  description.headers = {pattern};
  ScpiInstrument instrument(description);
  // The same pair goes through Receive as well, so the message path must be as quick as the direct
  // match. The -113 below belongs to the header with LEAF; the other is accepted.
  instrument.Receive(header.toLatin1() + " 1");
  instrument.Receive(("top:" + words.join(':') + " 1").toLatin1());
  EXPECT_EQ(NumbersOf(instrument), QList<int>{-113});
}

TEST(ScpiHeaders, DeclaredAndPlainCommandsOfABusOfYourOwn) {
  InstrumentDescription description;
  description.headers = {"MEASure:VOLTage? [<numeric:V:0:1000>]", "[SENSe:]RANGe",
                         "SENSe:AVERage <boolean>,[<integer:1:1024>]", "CALibrate <none>"};
  ScpiInstrument instrument(description);
  // A query with a declared parameter checks it.
  EXPECT_EQ(Ask(instrument, "MEAS:VOLT? 10 MV"), "0\n");
  EXPECT_EQ(Ask(instrument, "MEAS:VOLT?"), "0\n");
  // In order: 2 KV is 2000 V and above the limit, two data are one too many, and a pattern ending
  // in "?" has no setting form.
  instrument.Receive("MEAS:VOLT? 2 KV;:MEAS:VOLT? 1,2;:MEAS:VOLT 5");
  EXPECT_EQ(NumbersOf(instrument), (QList<int>{-222, -108, -113}));
  instrument.Receive("*CLS");
  // A header without parameters accepts any well-formed data and answers it back.
  instrument.Receive("RANG 5 garbage");
  EXPECT_EQ(Ask(instrument, "SENS:RANGE? ignored,1"), "5 garbage\n");
  // An optional parameter left out takes its default.
  instrument.Receive("SENS:AVER ON");
  // The default is the value nearest zero in the range, so 1 to 1024 gives 1.
  EXPECT_EQ(Ask(instrument, "SENS:AVER?"), "1,1\n");
  instrument.Receive("SENS:AVER OFF,16");
  EXPECT_EQ(Ask(instrument, "SENS:AVER?"), "0,16\n");
  instrument.Receive("CAL;CAL?;SENS:AVER");
  // CAL itself passes; CAL? has no query form, and SENS:AVER lacks its required boolean. The exact
  // list also shows that the messages since *CLS left no error.
  EXPECT_EQ(NumbersOf(instrument), (QList<int>{-113, -109}));
  // A pattern that is not well formed is left out.
  InstrumentDescription broken;
  broken.headers = {"X <frequency>"};
  ScpiInstrument other(broken);
  other.Receive("X 1");
  EXPECT_EQ(NumbersOf(other), QList<int>{-113});
}

// The example configuration files do on the built-in instrument what examples/README.md says.
TEST(ExampleFiles, EachLineLeavesTheErrorsTheReadmeDescribes) {
  // Found from the path of this source, so the source tree must be present when the test runs.
  const QDir examples(QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../../examples"));
  const struct {
    const char* file;
    // One inner list per line of the file, empty for an accepted line; a line added to the file
    // needs its list here.
    QList<QList<int>> errorsPerLine;
  } cases[] = {
      {"clean-setup.txt", {{}, {}, {}, {}, {}, {}, {}, {}}},
      {"setup-with-errors.txt", {{}, {}, {}, {-113}, {}, {-102}, {}, {-113}, {-102}}},
      {"parameter-errors.txt",
       {{}, {-131}, {-222}, {-109}, {-108}, {-224}, {-104}, {-104}, {-138}, {-103}, {}, {}}},
  };
  for (const auto& c : cases) {
    QFile file(examples.filePath(QString::fromLatin1(c.file)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.file;
    QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting after a final line feed leaves an empty last piece. It is checked and then
    // dropped, or it would count as one more line.
    ASSERT_TRUE(lines.last().isEmpty()) << c.file << " ends with a line end";
    lines.removeLast();
    ScpiInstrument instrument = BuiltIn();
    QList<QList<int>> errors;
    for (const QByteArray& line : lines) {
      ASSERT_TRUE(line.endsWith('\r')) << c.file << " keeps CR LF";
      // The split took the line feed and this takes the CR, so the instrument gets the bare
      // command.
      instrument.Receive(line.chopped(1));
      errors << NumbersOf(instrument);
      // Clears the errors so that the next list holds those of its own line; settings stay from
      // line to line.
      instrument.Receive("*CLS");
    }
    EXPECT_EQ(errors, c.errorsPerLine) << c.file;
  }
}

TEST(ExampleFiles, TheSlowBusDeclaresItsParameters) {
  const QDir examples(QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../../examples"));
  QString error;
  auto bus = SimulatedVisa::LoadBus(examples.filePath("slow-instrument.json"), &error);
  ASSERT_TRUE(bus) << error.toStdString();
  // The wait function does nothing, so a delay passed to it costs the test no time.
  SimulatedVisa visa(std::move(*bus), [](std::chrono::milliseconds) {});
  ScpiInstrument* slow = visa.InstrumentAt(7);
  ScpiInstrument* meter = visa.InstrumentAt(12);
  ASSERT_TRUE(slow && meter);
  EXPECT_EQ(slow->Description().replyDelay, std::chrono::milliseconds(700));
  slow->Receive("FREQ 5 garbage;:OUTP ON;:FREQ 2 GHZ");
  meter->Receive("VOLT:RANG 5000;:MEAS:VOLT? 10;:CAL 1,2");
  // FREQ refuses "garbage" as a suffix, which shows that the file declares its parameter; OUTP ON
  // and 2 GHZ pass.
  EXPECT_EQ(NumbersOf(*slow), QList<int>{-131});
  // 5000 lies outside the declared range. The query with 10 and the two data for CAL leave no
  // error.
  EXPECT_EQ(NumbersOf(*meter), QList<int>{-222});
}

}  // namespace
}  // namespace corvload
