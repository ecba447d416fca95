/*
 * Drives InstrumentLink through opening, writing, querying and closing against a fake VISA that
 * records calls, in order, as text in a journal. Tests script the fake with hooks: result picks a
 * call's status, pending and answers supply what reads return, and during runs code while a call
 * is made. Session 100 is the resource manager and 200 the instrument, so a journal entry tells
 * which of them it touched. Apart from the tests of Open itself, each test opens the link first.
 */
#include "link/instrument_link.h"

#include <gtest/gtest.h>

#include "support/fake_visa.h"

namespace corvload {
namespace {

using testing::FakeVisa;
using testing::Journal;
using testing::VisaCall;

// Member order matters: the fake writes to journal, and the link uses visa and now, so each is
// built before and destroyed after what refers to it.
class InstrumentLinkTest : public ::testing::Test {
 protected:
  // Replaces the whole result hook: from now on every call of this function gets the status, all
  // other calls succeed, and an earlier FailCall is forgotten. The lambda copies both arguments
  // because it outlives this call.
  void FailCall(const QString& function, ViStatus status) {
    visa.result = [=](const VisaCall& c) { return c.function == function ? status : VI_SUCCESS; };
  }

  Journal journal;
  FakeVisa visa{journal};
  CommTexts texts;
  // The link's clock moves only when a test moves it.
  std::chrono::steady_clock::time_point now{};
  InstrumentLink link{visa, [this] { return now; }};
};

TEST_F(InstrumentLinkTest, OpenOpensBothSessionsAndSetsTheTimeout) {
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(link.Open(texts).ok());
  // Address 7 and timeout 10000 are what texts holds by default. 3fff001a is VISA's timeout
  // attribute, set on the instrument's session.
  EXPECT_EQ(journal.entries, QStringList({"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR",
                                          "viSetAttribute 200 3fff001a=10000"}));
  EXPECT_TRUE(link.IsOpen());
  // The instrument's session is the one written to.
  link.WriteLine("X");
  EXPECT_EQ(journal.entries.last(), "viWrite 200 X");
}

// Whatever step fails, what was opened is closed again and nothing is left to write to.
struct OpenFailureCase {
  const char* name;
  const char* failingCall;  // nullptr: the timeout text is refused before any attribute call
  QString timeout;
  OpenFailure failure;
  QStringList calls;
};

class OpenFailureTest : public InstrumentLinkTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, ClosesWhatItOpenedAndSaysWhichStepFailed) {
  const OpenFailureCase& c = GetParam();
  if (c.failingCall) FailCall(c.failingCall, VI_ERROR_RSRC_NFOUND);
  texts.timeout = c.timeout;
  const OpenOutcome outcome = link.Open(texts);
  EXPECT_EQ(outcome.failure, c.failure);
  // A refused timeout text is no VISA error: the status stays VI_SUCCESS, and only failure tells
  // that the link did not open.
  EXPECT_EQ(outcome.status, c.failingCall ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS);
  // Comparing the whole journal also fixes the cleanup order: the instrument is closed before the
  // resource manager it was opened from.
  EXPECT_EQ(journal.entries, c.calls);
  EXPECT_FALSE(link.IsOpen());
}

const QString kOpenRm = "viOpenDefaultRM";
const QString kOpenInstr = "viOpen 100 GPIB0::7::INSTR";
// BFFF0011 is VI_ERROR_RSRC_NFOUND as the journal prints it. The timeout is checked after both
// sessions are open, so the two refused texts expect both closes and no viSetAttribute. 3e9 would
// fit 32 unsigned bits (up to 4294967295) but is still out of the accepted range. The last
// argument makes name part of the test's name, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    EachStep, OpenFailureTest,
    ::testing::Values(OpenFailureCase{"ResourceManager",
                                      "viOpenDefaultRM",
                                      "10000",
                                      OpenFailure::ResourceManager,
                                      {kOpenRm + " -> BFFF0011"}},
                      OpenFailureCase{"Instrument",
                                      "viOpen",
                                      "10000",
                                      OpenFailure::Instrument,
                                      {kOpenRm, kOpenInstr + " -> BFFF0011", "viClose 100"}},
                      OpenFailureCase{
                          "SetTimeout",
                          "viSetAttribute",
                          "10000",
                          OpenFailure::SetTimeout,
                          {kOpenRm, kOpenInstr, "viSetAttribute 200 3fff001a=10000 -> BFFF0011",
                           "viClose 200", "viClose 100"}},
                      OpenFailureCase{"TimeoutOutOfRange",
                                      nullptr,
                                      "3e9",
                                      OpenFailure::TimeoutRefused,
                                      {kOpenRm, kOpenInstr, "viClose 200", "viClose 100"}},
                      OpenFailureCase{"NegativeTimeout",
                                      nullptr,
                                      "-1",
                                      OpenFailure::TimeoutRefused,
                                      {kOpenRm, kOpenInstr, "viClose 200", "viClose 100"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(InstrumentLinkTest, CloseClosesBothEvenWhenTheFirstFails) {
  link.Open(texts);
  journal.entries.clear();
  // Only the instrument's close fails. Close must still go on to session 100, or the resource
  // manager would stay open, and must return the first error, not the later success.
  visa.result = [](const VisaCall& c) {
    return c.function == "viClose" && c.session == 200 ? VI_ERROR_INV_OBJECT : VI_SUCCESS;
  };
  EXPECT_EQ(link.Close(), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(journal.entries, QStringList({"viClose 200 -> BFFF000E", "viClose 100"}));
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(InstrumentLinkTest, WriteSendsTheLineVerbatimWithoutALineEnd) {
  link.Open(texts);
  EXPECT_EQ(link.WriteLine("FREQ 1e6\t x"), VI_SUCCESS);
  link.WriteLine("");
  ASSERT_EQ(visa.Writes(), QList<QByteArray>({"FREQ 1e6\t x", ""}));
  // An empty line is still sent, as a write of zero bytes; it is not skipped.
  EXPECT_EQ(visa.calls.back().count, 0u);
  FailCall("viWrite", VI_ERROR_TMO);
  EXPECT_EQ(link.WriteLine("X"), VI_ERROR_TMO);
}

TEST_F(InstrumentLinkTest, QueryBlankFillsTheBufferAndReadsTheAnswer) {
  link.Open(texts);
  visa.pending = {"-222,\"Data out of range\"\n"};
  const QueryAnswer answer = link.QueryError();
  EXPECT_EQ(answer.status, VI_SUCCESS);
  // 5 bytes for "-222,", 19 for the quoted text and 1 for the newline make 25. Left(27) below then
  // shows two of the blanks that fill the rest of the buffer.
  EXPECT_EQ(answer.length, 25u);
  EXPECT_EQ(answer.reply.Left(27), "-222,\"Data out of range\"\n  ");
  EXPECT_EQ(visa.Writes().last(), ":syst:err?");
  EXPECT_EQ(visa.calls.back().count, 1024u);
}

TEST_F(InstrumentLinkTest, NoReadFollowsAFailedQueryWrite) {
  link.Open(texts);
  journal.entries.clear();
  FailCall("viWrite", VI_ERROR_NLISTENERS);
  const QueryAnswer answer = link.QueryError();
  EXPECT_TRUE(answer.writeFailed);
  EXPECT_EQ(answer.status, VI_ERROR_NLISTENERS);
  EXPECT_EQ(journal.entries, QStringList{"viWrite 200 :syst:err? -> BFFF005F"});
}

TEST_F(InstrumentLinkTest, TheRestOfAnOverlongAnswerIsReadAndDiscarded) {
  link.Open(texts);
  // The first answer is 6 + 1500 + 2 = 1508 bytes. One read fills the 1024-byte buffer, a second
  // takes the remaining 484 and drops them. Left unread, they would come back as the answer to the
  // next query.
  visa.pending = {"-100,\"" + QByteArray(1500, 'x') + "\"\n", "+0,\"No error\"\n"};
  journal.entries.clear();
  const QueryAnswer first = link.QueryError();
  EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(first.length, 1024u);
  EXPECT_EQ(journal.entries, QStringList({"viWrite 200 :syst:err?", "viRead 200", "viRead 200"}));
  EXPECT_EQ(link.QueryError().reply.Left(15), "+0,\"No error\"\n ");
}

// A peer that never ends its answer, each read taking 100 ms: the error query and a query
// line's answer each stop at one deadline (timeout plus margin), keeping bounded memory.
TEST_F(InstrumentLinkTest, AnAnswerThatNeverEndsStopsAtTheQuerysDeadline) {
  texts.timeout = "1000";
  link.Open(texts);
  visa.pending = {QByteArray(3000, 'x')};
  visa.answers = [](const QByteArray&) { return QList<QByteArray>(100, QByteArray(3000, 'y')); };
  visa.result = [](const VisaCall& c) {
    return c.function == "viRead" ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
  };
  visa.during = [this](const VisaCall& c) {
    if (c.function == "viRead") now += std::chrono::milliseconds(100);
  };
  const auto deadline = std::chrono::milliseconds(1000) + kQueryDeadlineMargin;

  const auto queryStart = now;
  const QueryAnswer answer = link.QueryError();
  EXPECT_FALSE(answer.ended);
  EXPECT_EQ(answer.length, 1024u);
  EXPECT_GE(now - queryStart, deadline);
  // The deadline is looked at between reads, so the query may overrun it by one read of 100 ms at
  // most.
  EXPECT_LE(now - queryStart, deadline + std::chrono::milliseconds(100));

  link.WriteLine("DATA?");
  const auto readStart = now;
  const LineAnswer lineAnswer = link.ReadAnswer();
  EXPECT_FALSE(lineAnswer.ended);
  EXPECT_EQ(lineAnswer.status, VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(lineAnswer.bytes.size(), kMaxKeptAnswer);
  EXPECT_LE(now - readStart, deadline + std::chrono::milliseconds(100));
}

TEST_F(InstrumentLinkTest, AQueryLinesAnswerIsReadToItsEndAndKeptUpTo64KiB) {
  link.Open(texts);
  // 102401 bytes with the newline, more than is kept. The rest must still be read, so ended is
  // true while the status says that the kept bytes are not the whole answer.
  const QByteArray huge = QByteArray(100 * 1024, 'a') + "\n";
  visa.answers = [&](const QByteArray& line) {
    return line == "DATA?" ? QList<QByteArray>{huge, "-222,\"Data out of range\"\n"}
                           : QList<QByteArray>{"1\n"};
  };
  link.WriteLine("DATA?");
  const LineAnswer answer = link.ReadAnswer();
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(answer.status, VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(answer.bytes, huge.left(kMaxKeptAnswer));
  // Nothing of it is left to pass for the error query's answer.
  EXPECT_EQ(link.QueryError().reply.Left(25), "-222,\"Data out of range\"\n");

  link.WriteLine("*OPC?");
  EXPECT_EQ(link.ReadAnswer().bytes, "1\n");
  FailCall("viRead", VI_ERROR_TMO);
  link.WriteLine("FOO?");
  const LineAnswer none = link.ReadAnswer();
  EXPECT_EQ(none.status, VI_ERROR_TMO);
  EXPECT_TRUE(none.bytes.isEmpty());
}

TEST_F(InstrumentLinkTest, DescribeFallsBackToTheStatusInHexadecimal) {
  link.Open(texts);
  EXPECT_EQ(link.Describe(VI_ERROR_TMO), "description of BFFF0015");
  FailCall("viStatusDesc", VI_ERROR_INV_OBJECT);
  // When viStatusDesc itself fails, the text shows the status asked about (VI_ERROR_IO is
  // BFFF003E), not the VI_ERROR_INV_OBJECT that the description call returned.
  EXPECT_EQ(link.Describe(VI_ERROR_IO), "BFFF003E");
}

TEST_F(InstrumentLinkTest, ReturnToLocalDeassertsRenWithGoToLocal) {
  link.Open(texts);
  EXPECT_EQ(link.ReturnToLocal(), VI_SUCCESS);
  EXPECT_EQ(journal.entries.last(), "viGpibControlREN 200 2");
}

}  // namespace
}  // namespace corvload
