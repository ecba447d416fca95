// The simulated adapter on its own: what it makes of the host's bytes, and what the bus sees.
#include <gtest/gtest.h>

#include "backends/simulated/simulated_visa.h"
#include "service_thread.h"
#include "sim/prologix_adapter.h"
#include "support/qt_printers.h"

namespace corvload::sim {

void PrintTo(const PrologixLine& line, std::ostream* os) {
  *os << (line.command ? "command " : "data ") << line.bytes.toStdString();
}

namespace {

using namespace std::chrono_literals;

TEST(PrologixLineReaderTest, SplitsUnescapesAndTellsCommandsFromData) {
  struct Case {
    QByteArray in;
    std::vector<PrologixLine> lines;
  };
  const std::vector<Case> cases = {
      {"++addr 7\n", {{true, "addr 7"}}},
      {"++ver\r\n*IDN?\r", {{true, "ver"}, {false, "*IDN?"}}},
      // Unescaped '+' is dropped from data; escaped bytes are kept whatever they are.
      {"FREQ +5\n", {{false, "FREQ 5"}}},
      {"FREQ \x1b+5\x1b\r\x1b\n\x1b\x1b\n", {{false, "FREQ +5\r\n\x1b"}}},
      // Escaped pluses make data, not a command.
      {"\x1b+\x1b+addr 3\n", {{false, "++addr 3"}}},
      {"+\n\n\r\n", {}},
      {"++", {}},
  };
  for (const Case& c : cases) {
    PrologixLineReader reader;
    EXPECT_EQ(reader.Feed(c.in), c.lines) << c.in.toStdString();
  }
  // A line may come in pieces, an escape split from the byte it escapes included.
  PrologixLineReader reader;
  EXPECT_EQ(reader.Feed("++ad"), std::vector<PrologixLine>{});
  EXPECT_EQ(reader.Feed("dr 9\nA\x1b"), (std::vector<PrologixLine>{{true, "addr 9"}}));
  EXPECT_EQ(reader.Feed("\nB\n"), (std::vector<PrologixLine>{{false, "A\nB"}}));
}

class PrologixAdapterTest : public ::testing::Test {
 protected:
  QByteArray Send(const QByteArray& bytes) {
    QByteArray out;
    for (const PrologixLine& line : reader.Feed(bytes)) out += adapter.Handle(line);
    return out;
  }
  ScpiInstrument& At(int address) { return *bus.InstrumentAt(address); }

  std::vector<std::chrono::milliseconds> waits;
  SimulatedVisa bus{testing::ThreeInstruments(),
                    [this](std::chrono::milliseconds d) { waits.push_back(d); }};
  PrologixAdapter adapter{bus, PrologixAdapter::Model::Ethernet};
  PrologixLineReader reader;
};

TEST_F(PrologixAdapterTest, SettingsAreSetQueriedAndCheckedAsTheCommandSetSays) {
  EXPECT_EQ(Send("++addr 9\n++addr\n"), "9\r\n");
  EXPECT_EQ(Send("++addr 31\n++addr x\n++addr\n"), "9\r\n");
  EXPECT_EQ(Send("++read_tmo_ms 3000\n++read_tmo_ms 3001\n++read_tmo_ms\n"), "3000\r\n");
  EXPECT_EQ(Send("++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++mode\n++auto\n++eoi\n++eos\n"),
            "1\r\n0\r\n1\r\n3\r\n");
  EXPECT_EQ(Send("++eot_enable 1\n++eot_char 4\n++eot_enable\n++eot_char\n"), "1\r\n4\r\n");
  EXPECT_TRUE(Send("++ver\n").startsWith("Prologix GPIB-ETHERNET"));
  // Unknown commands and those without effect here get no answer.
  EXPECT_EQ(Send("++bogus\n++llo\n++trg\n++ifc\n++spoll\n"), "");
}

TEST_F(PrologixAdapterTest, ResetRestoresWhatWasLastSaved) {
  Send("++addr 5\n++eos 3\n++savecfg 0\n++addr 12\n++eos 1\n");
  EXPECT_EQ(Send("++savecfg\n++addr\n"), "0\r\n12\r\n");
  Send("++rst\n");
  EXPECT_EQ(adapter.Current().address, 5);
  EXPECT_EQ(adapter.Current().eos, 3);
  Send("++savecfg 1\n++addr 12\n++rst\n");
  EXPECT_EQ(adapter.Current().address, 12);
}

TEST_F(PrologixAdapterTest, DataReachesTheAddressedInstrumentWithTheChosenEnding) {
  // CR LF appended by default, the way many instruments want their commands.
  EXPECT_EQ(Send("++addr 7\n*IDN?\n++read eoi\n"), "Corvane,CRV-310,SIM007,1.00\n");
  // Without EOI and without an appended LF the message is not over yet...
  Send("++eoi 0\n++eos 3\n*IDN");
  EXPECT_EQ(Send("\n++read eoi\n"), "");
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{500ms});
  // ...until a line ends it.
  Send("++eoi 1\n?\n");
  EXPECT_EQ(Send("++read eoi\n"), "Corvane,CRV-310,SIM007,1.00\n");
  EXPECT_TRUE(At(7).ErrorQueue().empty());
  EXPECT_TRUE(At(5).ErrorQueue().empty());
}

TEST_F(PrologixAdapterTest, ReadsEndAtEoiAtACharacterOrAfterEveryByte) {
  Send("++addr 12\n++eos 3\n++eot_enable 1\n++eot_char 4\n*IDN?\n");
  EXPECT_EQ(Send("++read 44\n"), "Corvane,");
  EXPECT_EQ(Send("++read eoi\n"), "CRV-310,SIM0012,1.00\n\x04");
  Send("*IDN?\n");
  // Read until the timeout: the whole answer, and no end mark.
  EXPECT_EQ(Send("++read\n"), "Corvane,CRV-310,SIM0012,1.00\n");
  // Read after write.
  EXPECT_EQ(Send("++auto 1\n*IDN?\n"), "Corvane,CRV-310,SIM0012,1.00\n\x04");
}

TEST_F(PrologixAdapterTest, AnAbsentInstrumentMakesTheAdapterWaitAndSayNothing) {
  EXPECT_EQ(Send("++addr 9\n++read_tmo_ms 250\n*IDN?\n++read eoi\n++loc\n++clr\n"), "");
  EXPECT_EQ(waits.front(), 250ms);
}

TEST_F(PrologixAdapterTest, GoToLocalAndDeviceClearReachOnlyTheAddressedInstrument) {
  Send("++addr 5\n*CLS\n++addr 7\n*IDN?\n++clr\n");
  EXPECT_EQ(Send("++read eoi\n"), "");  // the answer went with the clear
  EXPECT_TRUE(At(7).ErrorQueue().empty());
  EXPECT_TRUE(At(7).IsRemote());
  Send("++loc\n");
  EXPECT_FALSE(At(7).IsRemote());
  EXPECT_TRUE(At(5).IsRemote());
}

TEST_F(PrologixAdapterTest, InDeviceModeNothingReachesTheBus) {
  Send("++mode 0\n++addr 7\n*IDN?\n++read eoi\n++loc\n");
  EXPECT_FALSE(At(7).IsRemote());
  Send("++mode 1\n");
  EXPECT_EQ(Send("++read eoi\n"), "");
}

}  // namespace
}  // namespace corvload::sim
