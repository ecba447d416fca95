/*
 * Checks the Prologix backend call by call against a scripted adapter, with no port and no real
 * waiting. A test builds a Rig, tells its adapter what to answer and when, makes VISA calls
 * through the Rig's helpers, and then compares the statuses, the bytes sent and the time passed.
 * The clock is shared by the backend and the adapter, so durations can be checked exactly. Answers
 * must be scripted before the read that fetches them. The later tests cover lost links, peers that
 * flood or answer late, refused calls, and when the port is opened and closed.
 */
#include "backends/prologix/prologix_visa.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scripted_adapter.h"
#include "support/qt_printers.h"

namespace corvload {
namespace {

using namespace std::chrono_literals;
using prologix::LinkResult;
using testing::FakeClock;
using testing::ScriptedAdapter;

// Sent once each time the port is opened, before any ++addr. Tests that compare the whole of what
// was written start from it, so a change to the backend's setup has to be made here too.
const QByteArray kSetup = "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n";

struct ReadResult {
  // Status and bytes are compared together, because a read can fail and still deliver bytes, as an
  // unfinished answer does.
  ViStatus status;
  QByteArray bytes;
  bool operator==(const ReadResult&) const = default;
};

// gtest finds this by argument-dependent lookup when a comparison fails, so it has to stay in the
// namespace of ReadResult. Hexadecimal suits VISA error codes, which have the top bit set.
void PrintTo(const ReadResult& r, std::ostream* os) {
  *os << std::hex << r.status << " \"" << r.bytes.toStdString() << "\"";
}

// A PrologixVisa on a scripted adapter and a clock that moves only when the client waits.
struct Rig {
  Rig() {
    auto transport = std::make_unique<ScriptedAdapter>(clock);
    // Taken before the move, which leaves the local pointer empty. The backend owns the adapter
    // from then on.
    adapter = transport.get();
    // The lambda keeps a pointer to this Rig, so a Rig must not be copied or moved once built.
    visa = std::make_unique<PrologixVisa>(std::move(transport), [this] { return clock.now; });
  }
  ViStatus Open(int address, ViUInt32 timeoutMs, ViSession* instr) {
    // The resource manager is opened on first use and kept for later sessions. A test that has
    // closed it sets rm back to 0 to get a new one here.
    if (rm == 0) {
      EXPECT_EQ(visa->viOpenDefaultRM(&rm), VI_SUCCESS);
    }
    const QByteArray name = "GPIB0::" + QByteArray::number(address) + "::INSTR";
    const ViStatus status = visa->viOpen(rm, name.constData(), VI_NO_LOCK, 0, instr);
    if (status == VI_SUCCESS) {
      EXPECT_EQ(visa->viSetAttribute(*instr, VI_ATTR_TMO_VALUE, timeoutMs), VI_SUCCESS);
    }
    return status;
  }
  ViSession OpenAt(int address, ViUInt32 timeoutMs) {
    ViSession instr = 0;
    EXPECT_EQ(Open(address, timeoutMs, &instr), VI_SUCCESS);
    return instr;
  }
  ViStatus Write(ViSession instr, const QByteArray& bytes) {
    // A value that no write here should report, so a backend that leaves the count untouched is
    // caught by the check below.
    ViUInt32 count = 12345;
    const ViStatus status = visa->viWrite(instr, reinterpret_cast<const ViByte*>(bytes.constData()),
                                          static_cast<ViUInt32>(bytes.size()), &count);
    // The count is all or nothing: the full size on success and 0 on any failure, never a part of
    // the message.
    EXPECT_EQ(count, status == VI_SUCCESS ? static_cast<ViUInt32>(bytes.size()) : 0u);
    return status;
  }
  ReadResult Read(ViSession instr, ViUInt32 count = 1024) {
    QByteArray buffer(static_cast<qsizetype>(count), '\0');
    ViUInt32 got = 12345;
    const ViStatus status =
        visa->viRead(instr, reinterpret_cast<ViByte*>(buffer.data()), count, &got);
    // If the backend left got at 12345, left() would return the whole zero-filled buffer, and a
    // comparison of the bytes would fail.
    return {status, buffer.left(static_cast<qsizetype>(got))};
  }

  // Declared before visa and so destroyed after it, which keeps the time source valid for the
  // backend's whole life.
  FakeClock clock;
  // Not owned. It points at the transport inside visa and is valid as long as visa is.
  ScriptedAdapter* adapter = nullptr;
  std::unique_ptr<PrologixVisa> visa;
  ViSession rm = 0;
};

TEST(PrologixVisaTest, ExchangesUseTheAdaptersCommandsAndEscapeData) {
  Rig rig;
  // One entry is used up by each read command, in this order, whichever instrument is addressed.
  rig.adapter->AnswerReads({{"Corvane,CRV-310,SIM0007,1.00\n"}, {"+0,\"No error\"\n"}});
  const ViSession seven = rig.OpenAt(7, 500);
  EXPECT_EQ(rig.Write(seven, "*IDN?"), VI_SUCCESS);
  EXPECT_EQ(rig.Read(seven), (ReadResult{VI_SUCCESS, "Corvane,CRV-310,SIM0007,1.00\n"}));
  // Holds the four bytes that need an escape: '+', CR, LF and ESC itself. Each must go out with an
  // ESC before it, or the adapter would drop the plus and the ESC and end the line at the CR.
  const QByteArray awkward = "DISP:TEXT \"a+b\r\n\x1b\"";
  EXPECT_EQ(rig.Write(seven, awkward), VI_SUCCESS);
  const ViSession twelve = rig.OpenAt(12, 2000);
  EXPECT_EQ(rig.Write(twelve, "*CLS"), VI_SUCCESS);
  EXPECT_EQ(rig.Write(seven, ":syst:err?"), VI_SUCCESS);
  EXPECT_EQ(rig.Read(seven), (ReadResult{VI_SUCCESS, "+0,\"No error\"\n"}));
  EXPECT_EQ(rig.visa->viGpibControlREN(seven, VI_GPIB_REN_DEASSERT_GTL), VI_SUCCESS);

  // The read timeout is sent with the first read and not again, since instrument 7 keeps its 500
  // ms and the session on 12, with 2000 ms, never reads. ++addr returns to 7 only when 7 is next
  // written to.
  EXPECT_EQ(rig.adapter->written, kSetup +
                                      "++addr 7\n*IDN?\n"
                                      "++read_tmo_ms 500\n++read eoi\n"
                                      "DISP:TEXT \"a\x1b+b\x1b\r\x1b\n\x1b\x1b\"\n"
                                      "++addr 12\n*CLS\n"
                                      "++addr 7\n:syst:err?\n++read eoi\n"
                                      "++loc\n");
  // The adapter reads the escaped line back as exactly the bytes written.
  EXPECT_NE(std::find(rig.adapter->lines.begin(), rig.adapter->lines.end(),
                      sim::PrologixLine{false, awkward}),
            rig.adapter->lines.end());
  EXPECT_EQ(rig.adapter->opens, 1);
}

TEST(PrologixVisaTest, BytesThatAreNoAnswerToTheCurrentReadAreDropped) {
  Rig rig;
  // Left from an earlier program, and still coming in while the setup goes out.
  rig.adapter->Arrive(0ms, "Prologix GPIB-USB Controller version 6.107\r\n");
  rig.adapter->Arrive(60ms, "+0,\"No err");
  // The times count from the read command. The second answer comes at 1050 ms, 50 ms after the
  // session's 1000 ms have run out, and is the one that must be thrown away.
  rig.adapter->AnswerReads({{"Corvane,CRV-310,SIM0007,1.00\n", 100ms},
                            {"-113,\"Undefined header\"\n", 1050ms},
                            {"+0,\"No error\"\n"}});
  const ViSession seven = rig.OpenAt(7, 1000);
  EXPECT_EQ(rig.Write(seven, "*IDN?"), VI_SUCCESS);
  EXPECT_EQ(rig.Read(seven), (ReadResult{VI_SUCCESS, "Corvane,CRV-310,SIM0007,1.00\n"}));

  // An answer that comes after its read timed out must not pass for the next one.
  EXPECT_EQ(rig.Write(seven, "FOO"), VI_SUCCESS);
  EXPECT_EQ(rig.Write(seven, ":syst:err?"), VI_SUCCESS);
  EXPECT_EQ(rig.Read(seven).status, VI_ERROR_TMO);
  // Moves the clock well past the late answer, so it is already waiting when the next query is
  // written. Without the discard, the read below would return the -113 error.
  rig.clock.now += 2s;  // the operator reads the box
  EXPECT_EQ(rig.Write(seven, ":syst:err?"), VI_SUCCESS);
  EXPECT_EQ(rig.Read(seven), (ReadResult{VI_SUCCESS, "+0,\"No error\"\n"}));
}

TEST(PrologixVisaTest, TheAdaptersReadTimeoutFollowsTheSessionsAndReadsRepeatUntilItPasses) {
  struct Case {
    ViUInt32 sessionMs;
    QByteArray adapterLine;
    // With a new command every 3100 ms, a 7000 ms session asks at 0, 3100 and 6200 ms, which makes
    // 3. At 9400 ms there is time for a fourth at 9300. A 3000 ms session ends before the second
    // would be due.
    int readCommands;
  };
  // The adapter gives up 3 s after the read command at most; it is asked again 100 ms after.
  for (const Case& c :
       {Case{0, "++read_tmo_ms 1\n", 1}, Case{500, "++read_tmo_ms 500\n", 1},
        Case{3000, "++read_tmo_ms 3000\n", 1}, Case{7000, "++read_tmo_ms 3000\n", 3},
        Case{9400, "++read_tmo_ms 3000\n", 4}}) {
    SCOPED_TRACE(c.sessionMs);
    Rig rig;
    const ViSession seven = rig.OpenAt(7, c.sessionMs);
    EXPECT_EQ(rig.Write(seven, ":syst:err?"), VI_SUCCESS);
    const auto start = rig.clock.now;
    EXPECT_EQ(rig.Read(seven), (ReadResult{VI_ERROR_TMO, ""}));
    // An exact match: the last wait is cut to what is left of the session's timeout, and a timeout
    // of 0 does not wait at all, although the adapter is told 1 ms.
    EXPECT_EQ(rig.clock.now - start, std::chrono::milliseconds(c.sessionMs));
    EXPECT_TRUE(rig.adapter->written.contains(c.adapterLine));
    EXPECT_EQ(rig.adapter->ReadCommands(), c.readCommands);
  }
}

TEST(PrologixVisaTest, AnAnswerToALaterReadCommandStillComesInTime) {
  Rig rig;
  // The empty entry leaves the first read command unanswered. The second goes out at 3100 ms and
  // is answered 1900 ms later, at 5000 ms, still inside the session's 7000.
  rig.adapter->AnswerReads({{}, {"+0,\"No error\"\n", 1900ms}});
  const ViSession seven = rig.OpenAt(7, 7000);
  EXPECT_EQ(rig.Write(seven, ":syst:err?"), VI_SUCCESS);
  const auto start = rig.clock.now;
  EXPECT_EQ(rig.Read(seven), (ReadResult{VI_SUCCESS, "+0,\"No error\"\n"}));
  EXPECT_EQ(rig.clock.now - start, 3100ms + 1900ms);
  EXPECT_EQ(rig.adapter->ReadCommands(), 2);

  Rig endless;
  // Three commands go unanswered and the fourth succeeds, so an infinite timeout must keep asking.
  // The adapter still gets a finite 3000 ms for each try.
  endless.adapter->AnswerReads({{}, {}, {}, {"+0,\"No error\"\n", 10ms}});
  const ViSession instr = endless.OpenAt(7, VI_TMO_INFINITE);
  EXPECT_EQ(endless.Write(instr, ":syst:err?"), VI_SUCCESS);
  EXPECT_EQ(endless.Read(instr).status, VI_SUCCESS);
  EXPECT_TRUE(endless.adapter->written.contains("++read_tmo_ms 3000\n"));
  EXPECT_EQ(endless.adapter->ReadCommands(), 4);
}

TEST(PrologixVisaTest, AnAnswerLongerThanTheBufferIsReadOnWithoutAskingAgain) {
  Rig rig;
  // Eleven bytes with the newline, so reads of 4 give 4, 4 and 3. The first two report that the
  // buffer filled up, and the third reaches the end of the answer.
  rig.adapter->AnswerReads({{"ABCDEFGHIJ\n"}});
  const ViSession seven = rig.OpenAt(7, 1000);
  EXPECT_EQ(rig.Write(seven, "Q?"), VI_SUCCESS);
  EXPECT_EQ(rig.Read(seven, 4), (ReadResult{VI_SUCCESS_MAX_CNT, "ABCD"}));
  EXPECT_EQ(rig.Read(seven, 4), (ReadResult{VI_SUCCESS_MAX_CNT, "EFGH"}));
  EXPECT_EQ(rig.Read(seven, 4), (ReadResult{VI_SUCCESS, "IJ\n"}));
  // The rest of the answer is kept between calls. A second read command would ask the instrument
  // for an answer it does not have.
  EXPECT_EQ(rig.adapter->ReadCommands(), 1);
}

TEST(PrologixVisaTest, AnAnswerInPiecesIsJoinedAndAnUnfinishedOneTimesOut) {
  Rig rig;
  rig.adapter->onLine = [&](const sim::PrologixLine& line) {
    if (line.bytes != "read eoi") return;
    rig.adapter->Arrive(5ms, "+0,\"No");
    // Comes before 3100 ms, when the command would be repeated, so both pieces belong to one
    // command.
    rig.adapter->Arrive(2900ms, " error\"\n");
  };
  const ViSession seven = rig.OpenAt(7, 5000);
  EXPECT_EQ(rig.Write(seven, ":syst:err?"), VI_SUCCESS);
  EXPECT_EQ(rig.Read(seven), (ReadResult{VI_SUCCESS, "+0,\"No error\"\n"}));
  EXPECT_EQ(rig.adapter->ReadCommands(), 1);

  // Replaces the first script, so the answer now stops without its newline. The read must not take
  // the pause for an end.
  rig.adapter->onLine = [&](const sim::PrologixLine& line) {
    if (line.bytes == "read eoi") rig.adapter->Arrive(5ms, "+0,\"No");
  };
  EXPECT_EQ(rig.visa->viSetAttribute(seven, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
  EXPECT_EQ(rig.Write(seven, ":syst:err?"), VI_SUCCESS);
  // The part that did arrive is handed over along with the timeout status.
  EXPECT_EQ(rig.Read(seven), (ReadResult{VI_ERROR_TMO, "+0,\"No"}));
}

TEST(PrologixVisaTest, AnAdapterThatGoesAwayEndsEveryCallAtOnceUntilItIsOpenedAgain) {
  Rig rig;
  rig.adapter->AnswerReads({{"+0,\"No error\"\n"}});
  const ViSession seven = rig.OpenAt(7, 2000);
  EXPECT_EQ(rig.Write(seven, ":syst:err?"), VI_SUCCESS);
  EXPECT_EQ(rig.Read(seven).status, VI_SUCCESS);

  // The link goes 200 ms into the read, far short of the session's 2000 ms. The read has to end at
  // that moment and not wait out its timeout.
  rig.adapter->lostAt = rig.clock.now + 200ms;
  EXPECT_EQ(rig.Write(seven, ":syst:err?"), VI_SUCCESS);
  const auto start = rig.clock.now;
  EXPECT_EQ(rig.Read(seven).status, VI_ERROR_CONN_LOST);
  EXPECT_EQ(rig.clock.now - start, 200ms);
  // Kept to show that the three calls below send nothing once the loss is known.
  const QByteArray sent = rig.adapter->written;
  EXPECT_EQ(rig.Write(seven, "*RST"), VI_ERROR_CONN_LOST);
  EXPECT_EQ(rig.Read(seven).status, VI_ERROR_CONN_LOST);
  EXPECT_EQ(rig.visa->viGpibControlREN(seven, VI_GPIB_REN_DEASSERT_GTL), VI_ERROR_CONN_LOST);
  // The clock has not moved since the loss was found, so the later calls failed without waiting.
  EXPECT_EQ(rig.clock.now - start, 200ms);
  EXPECT_EQ(rig.adapter->written, sent);
  // Closing still succeeds on a lost link, and closing both the session and the resource manager
  // closes the port once.
  EXPECT_EQ(rig.visa->viClose(seven), VI_SUCCESS);
  EXPECT_EQ(rig.visa->viClose(rig.rm), VI_SUCCESS);
  EXPECT_EQ(rig.adapter->closes, 1);

  // Plugged in again, the next run sets the adapter up afresh.
  rig.adapter->lostAt.reset();
  rig.adapter->written.clear();
  rig.adapter->AnswerReads({{"+0,\"No error\"\n"}});
  // Makes the Rig open a new resource manager, as the old handle was closed above.
  rig.rm = 0;
  const ViSession again = rig.OpenAt(7, 2000);
  EXPECT_EQ(rig.Write(again, ":syst:err?"), VI_SUCCESS);
  EXPECT_EQ(rig.Read(again).status, VI_SUCCESS);
  // The address and the read timeout are sent again although they are the same as before: nothing
  // remembered about the adapter may survive a reopening.
  EXPECT_EQ(rig.adapter->written,
            kSetup + "++addr 7\n:syst:err?\n++read_tmo_ms 2000\n++read eoi\n");

  // Gone while a line is being written.
  rig.adapter->lostAt = rig.clock.now;
  EXPECT_EQ(rig.Write(again, "*RST"), VI_ERROR_CONN_LOST);
}

// Peers that flood, trickle, never end or answer late: each exchange ends within its budget of
// (fake) time, the link never holds more than one read of the transport, the bytes it takes
// are bounded, and no line gets another line's answer.
TEST(PrologixVisaTest, HostilePeersCostBoundedTimeAndMemory) {
  // One exchange with a misbehaving peer, followed by a second that shows what state the link was
  // left in. The statuses for steps that are not reached are placeholders.
  struct Row {
    const char* what;
    ViUInt32 timeoutMs;
    ViUInt32 count;  // the read's buffer
    std::function<void(ScriptedAdapter&)> script;
    ViStatus write;
    ViStatus read;  // when the write succeeds
    ViStatus nextWrite;
    QByteArray nextAnswer;  // when the next write succeeds
    // The most fake time that both exchanges may take together.
    std::chrono::milliseconds longest;
  };
  const QByteArray chunk(4096, 'x');
  const auto floodOnRead = [&](std::chrono::milliseconds delay, const QByteArray& bytes,
                               std::chrono::milliseconds every) {
    // Captures by copy, because the returned function runs after floodOnRead's parameters are
    // gone. The inner callback copies them again for the same reason and refers only to the
    // adapter, which holds it.
    return [=](ScriptedAdapter& adapter) {
      adapter.onLine = [&adapter, delay, bytes, every](const sim::PrologixLine& line) {
        if (line.bytes == "read eoi") adapter.Flood(delay, bytes, every);
      };
    };
  };
  const Row rows[] = {
      {"floods before the query is written",
       1000,
       1024,
       [&](ScriptedAdapter& adapter) { adapter.Flood(0ms, chunk, 1ms); },
       VI_ERROR_IO,
       0,
       VI_ERROR_CONN_LOST,
       {},
       1000ms},
      {"answers without end",
       1000,
       1024,
       floodOnRead(5ms, chunk, 1ms),
       VI_SUCCESS,
       VI_SUCCESS_MAX_CNT,
       VI_ERROR_IO,
       {},
       1000ms},
      {"never falls quiet after a timeout",
       1000,
       1024,
       floodOnRead(1050ms, "x", 1000ms),
       VI_SUCCESS,
       VI_ERROR_TMO,
       VI_ERROR_IO,
       {},
       1000ms + PrologixVisa::kDiscardLongest + 1000ms},
      {"never answers", 1000, 1024,
       [](ScriptedAdapter& adapter) {
         // The second entry answers the second query's read command, so the silence of the first
         // must not harm the next exchange.
         adapter.AnswerReads({{}, {"B\n"}});
       },
       VI_SUCCESS, VI_ERROR_TMO, VI_SUCCESS, "B\n", 1000ms + 100ms + 100ms},
      {"answers after the timeout", 1000, 1024,
       [](ScriptedAdapter& adapter) {
         // A comes 50 ms after the first read has timed out. The next write has to wait for it and
         // drop it, or Q2? would be given A.
         adapter.AnswerReads({{"A\n", 1050ms}, {"B\n", 100ms}});
       },
       VI_SUCCESS, VI_ERROR_TMO, VI_SUCCESS, "B\n", 1000ms + 1100ms + 100ms + 100ms},
      {"answers after the timeout while the adapter reads again", 7000, 1024,
       [](ScriptedAdapter& adapter) {
         // The third command goes out at 6200 ms, so A arrives at 7100 ms, just after the
         // session's 7000. The adapter may still be reading then, which is why the budget starts
         // from 9300 ms, the end of that third round.
         adapter.AnswerReads({{}, {}, {"A\n", 900ms}, {"B\n", 200ms}});
       },
       VI_SUCCESS, VI_ERROR_TMO, VI_SUCCESS, "B\n", 9300ms + 3100ms + 200ms + 100ms},
      {"answers 4 MiB in one piece", 1000, 8u << 20,
       [](ScriptedAdapter& adapter) {
         // The answer fits the 8 MiB buffer, so the read succeeds in full, but the link must still
         // take it in pieces of at most kLargestRead.
         adapter.AnswerReads({{QByteArray(4 << 20, 'x') + "\n"}, {"B\n"}});
       },
       VI_SUCCESS, VI_SUCCESS, VI_SUCCESS, "B\n", 1000ms},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    // Each read that takes bytes lasts a moment, as on a real wire.
    rig.adapter->perRead = 1ms;
    const ViSession seven = rig.OpenAt(7, row.timeoutMs);
    // Installed after the open, so the setup has already gone out and the flood meets the first
    // query.
    row.script(*rig.adapter);
    const auto start = rig.clock.now;
    const ViStatus write = rig.Write(seven, "Q1?");
    EXPECT_EQ(write, row.write);
    // A refused write has asked nothing, so there is no read to make.
    if (write == VI_SUCCESS) {
      EXPECT_EQ(rig.Read(seven, row.count).status, row.read);
    }
    const ViStatus nextWrite = rig.Write(seven, "Q2?");
    EXPECT_EQ(nextWrite, row.nextWrite);
    if (nextWrite == VI_SUCCESS) {
      EXPECT_EQ(rig.Read(seven), (ReadResult{VI_SUCCESS, row.nextAnswer}));
    }
    EXPECT_LE(rig.clock.now - start, row.longest);
    EXPECT_LE(rig.adapter->largestHeld, prologix::kLargestRead);
    // Bytes may be thrown away up to the discard limit or delivered up to the caller's buffer,
    // with two transport reads of slack. A flood thus cannot make the backend take more, however
    // long it lasts.
    EXPECT_LE(rig.adapter->taken, PrologixVisa::kDiscardMostBytes + 2 * prologix::kLargestRead +
                                      static_cast<qsizetype>(row.count));
  }
}

TEST(PrologixVisaTest, APortThatCannotBeOpenedLeavesNoSession) {
  struct Case {
    LinkResult open;
    bool lostDuringSetup;
    ViStatus status;
  };
  // A port that fails for an unspecified reason and one lost during setup are both reported as not
  // found. Only a busy port has a status of its own.
  for (const Case& c : {Case{LinkResult::NotFound, false, VI_ERROR_RSRC_NFOUND},
                        Case{LinkResult::Busy, false, VI_ERROR_RSRC_BUSY},
                        Case{LinkResult::Failed, false, VI_ERROR_RSRC_NFOUND},
                        Case{LinkResult::Ok, true, VI_ERROR_RSRC_NFOUND}}) {
    SCOPED_TRACE(static_cast<int>(c.open));
    Rig rig;
    rig.adapter->openResult = c.open;
    // The port opens, but the link is gone by the time the setup is written, so the open as a
    // whole has to fail.
    if (c.lostDuringSetup) rig.adapter->lostAt = rig.clock.now;
    ViSession instr = 0;
    EXPECT_EQ(rig.Open(7, 2000, &instr), c.status);
    // The failed open has left no handle that can be used.
    EXPECT_EQ(rig.Write(instr, "*RST"), VI_ERROR_INV_OBJECT);
    // The next attempt tries the port again.
    EXPECT_EQ(rig.Open(7, 2000, &instr), c.status);
    // A failed open is not remembered: the second attempt, on the same resource manager, goes to
    // the port again.
    EXPECT_EQ(rig.adapter->opens, 2);
  }
}

TEST(PrologixVisaTest, RefusesWhatItCannotDoWithoutTouchingTheAdapter) {
  Rig rig;
  const ViSession seven = rig.OpenAt(7, 2000);
  struct Name {
    const char* resource;
    ViStatus status;
  };
  // The first name is well formed but names a board that is not served, so it is not found. The
  // others are bad names: address 31 is past the last one, 30, and the rest lack ::INSTR or are
  // not GPIB.
  for (const Name& n :
       {Name{"GPIB1::7::INSTR", VI_ERROR_RSRC_NFOUND},
        Name{"GPIB0::31::INSTR", VI_ERROR_INV_RSRC_NAME}, Name{"GPIB0::7", VI_ERROR_INV_RSRC_NAME},
        Name{"TCPIP0::10.0.0.1::INSTR", VI_ERROR_INV_RSRC_NAME}}) {
    ViSession instr = 0;
    EXPECT_EQ(rig.visa->viOpen(rig.rm, n.resource, VI_NO_LOCK, 0, &instr), n.status) << n.resource;
  }
  ViSession lower = 0;
  // Case does not matter, and a missing board number is accepted as well.
  EXPECT_EQ(rig.visa->viOpen(rig.rm, "gpib::9::instr", VI_NO_LOCK, 0, &lower), VI_SUCCESS);
  // Sessions are opened from the resource manager; an instrument's session is refused as the
  // parent.
  ViSession nested = 0;
  EXPECT_EQ(rig.visa->viOpen(seven, "GPIB0::9::INSTR", VI_NO_LOCK, 0, &nested),
            VI_ERROR_INV_OBJECT);
  EXPECT_EQ(rig.Write(rig.rm, "*RST"), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(rig.Read(0xDEAD).status, VI_ERROR_INV_OBJECT);
  EXPECT_EQ(rig.visa->viSetAttribute(rig.rm, VI_ATTR_TMO_VALUE, 5), VI_ERROR_NSUP_ATTR);
  EXPECT_EQ(rig.visa->viSetAttribute(seven, 0x3FFF0018u, 5), VI_ERROR_NSUP_ATTR);
  // Mode 1 and mode 7 are both refused but with different codes, and only 7 counts as an invalid
  // mode.
  EXPECT_EQ(rig.visa->viGpibControlREN(seven, 1), static_cast<ViStatus>(0xBFFF0046u));
  EXPECT_EQ(rig.visa->viGpibControlREN(seven, 7), VI_ERROR_INV_MODE);
  EXPECT_EQ(rig.visa->viClose(0xDEAD), VI_ERROR_INV_OBJECT);
  // Nothing has been added to the setup from the first open, so neither the refusals nor the
  // successful open of address 9 sent a byte.
  EXPECT_EQ(rig.adapter->written, kSetup);
}

// Hands every call to an adapter the test keeps, so that the adapter outlives the backend.
class Borrowed : public prologix::Transport {
 public:
  // The backend owns and destroys this wrapper, while the adapter behind it stays with the test,
  // which can then count closes after the backend is gone.
  explicit Borrowed(ScriptedAdapter& adapter) : adapter_(adapter) {}
  LinkResult Open(std::chrono::milliseconds timeout) override { return adapter_.Open(timeout); }
  void Close() override { adapter_.Close(); }
  LinkResult Write(const QByteArray& bytes, std::chrono::milliseconds timeout) override {
    return adapter_.Write(bytes, timeout);
  }
  LinkResult Read(QByteArray* received, std::chrono::milliseconds timeout) override {
    return adapter_.Read(received, timeout);
  }
  QString Describe() const override { return adapter_.Describe(); }
  QString LastError() const override { return adapter_.LastError(); }

 private:
  ScriptedAdapter& adapter_;
};

// A backend dropped while sessions are open closes the port, and a port already closed by
// closing the resource manager is not closed again.
TEST(PrologixVisaTest, ABackendDroppedWithSessionsOpenClosesThePortOnce) {
  // The first round leaves closing the port to the destructor, and the second closes the resource
  // manager beforehand.
  for (const bool closeResourceManager : {false, true}) {
    SCOPED_TRACE(closeResourceManager ? "resource manager closed" : "backend dropped");
    FakeClock clock;
    ScriptedAdapter adapter(clock);
    {
      PrologixVisa visa(std::make_unique<Borrowed>(adapter), [&clock] { return clock.now; });
      ViSession rm = 0, seven = 0, nine = 0;
      ASSERT_EQ(visa.viOpenDefaultRM(&rm), VI_SUCCESS);
      ASSERT_EQ(visa.viOpen(rm, "GPIB0::7::INSTR", VI_NO_LOCK, 0, &seven), VI_SUCCESS);
      ASSERT_EQ(visa.viOpen(rm, "GPIB0::9::INSTR", VI_NO_LOCK, 0, &nine), VI_SUCCESS);
      if (closeResourceManager) {
        EXPECT_EQ(visa.viClose(rm), VI_SUCCESS);
      }
      // Checked while the backend still exists, so a close counted here comes from viClose and not
      // from the destructor.
      EXPECT_EQ(adapter.closes, closeResourceManager ? 1 : 0);
    }
    EXPECT_EQ(adapter.opens, 1);
    // One close either way: the destructor closes a port that is still open and leaves a closed
    // one alone.
    EXPECT_EQ(adapter.closes, 1);
  }
}

TEST(PrologixVisaTest, ThePortStaysOpenWhileAnInstrumentSessionNeedsIt) {
  Rig rig;
  const ViSession seven = rig.OpenAt(7, 2000);
  const ViSession twelve = rig.OpenAt(12, 2000);
  EXPECT_EQ(rig.visa->viClose(seven), VI_SUCCESS);
  EXPECT_EQ(rig.adapter->closes, 0);
  EXPECT_EQ(rig.visa->viClose(twelve), VI_SUCCESS);
  // Closing the last instrument session closes the port, even though the resource manager is still
  // open.
  EXPECT_EQ(rig.adapter->closes, 1);
  rig.OpenAt(5, 2000);
  rig.OpenAt(9, 2000);
  // The same resource manager opens the port a second time for the session on 5, and the session
  // on 9 shares it.
  EXPECT_EQ(rig.adapter->opens, 2);
  // Closing the resource manager closes its sessions, and with them the port.
  EXPECT_EQ(rig.visa->viClose(rig.rm), VI_SUCCESS);
  EXPECT_EQ(rig.adapter->closes, 2);
}

}  // namespace
}  // namespace corvload
