// Every error lands on the line that caused it: each answer sequence of the error queue gives
// the same calls and records in both runs.
#include <gtest/gtest.h>

#include "support/run_fixture.h"

namespace corvload {
namespace {

using testing::RunFixture;
using testing::VisaCall;

const QByteArray kNoError = "+0,\"No error\"\n";

struct AnswerCase {
  const char* name;
  // The error queue's answers after line L1 (L2 always answers 0 at once).
  QList<QByteArray> answers;
  // How a query fails: the n-th query after L1 (counting from 1) and which call.
  int failingQuery = 0;
  const char* failingCall = "";
  // The calls that follow the write of L1, and L1's records.
  QStringList callsAfterL1;
  QList<QByteArray> records;
};

const QStringList kQuery = {"viWrite 200 :syst:err?", "viRead 200"};

QStringList Queries(int n) {
  QStringList calls;
  for (int i = 0; i < n; ++i) calls += kQuery;
  return calls;
}

class ErrorQueueTest : public RunFixture, public ::testing::WithParamInterface<AnswerCase> {
 protected:
  void SetUp() override {
    const AnswerCase& c = GetParam();
    visa.answers = [c](const QByteArray& line) {
      return line == "L1" ? c.answers : QList<QByteArray>{kNoError};
    };
    if (c.failingQuery > 0) {
      int queries = 0;
      visa.result = [c, queries](const VisaCall& call) mutable {
        if (call.function == "viWrite" && call.bytes == "L1") queries = 0;
        if (call.function == "viWrite" && call.bytes == ":syst:err?") ++queries;
        if (call.function == "viWrite" && call.bytes == "L2") queries = 1000;
        const bool failing = queries == c.failingQuery && call.function == c.failingCall &&
                             (call.function == "viRead" || call.bytes == ":syst:err?");
        return failing ? VI_ERROR_TMO : VI_SUCCESS;
      };
    }
  }

  // The calls from the write of L1 up to the write of L2.
  QStringList CallsAfterL1() const {
    const qsizetype from = journal.entries.indexOf("viWrite 200 L1") + 1;
    const qsizetype to = journal.entries.indexOf("viWrite 200 L2");
    QStringList calls;
    for (qsizetype i = from; i < to; ++i) {
      if (journal.entries[i] != "beep") calls << journal.entries[i];
    }
    return calls;
  }
};

TEST_P(ErrorQueueTest, AutomaticRun) {
  Choose(Lines(2));
  runner.Send();
  EXPECT_EQ(CallsAfterL1(), GetParam().callsAfterL1);
  EXPECT_EQ(state.ErrorReport, GetParam().records);
  EXPECT_EQ(journal.entries.contains(testing::CompleteBox()), GetParam().records.isEmpty());
}

TEST_P(ErrorQueueTest, SingleStepRun) {
  Choose(Lines(2));
  window.Select(Control::optSingleStep);
  runner.SingleStepSelected();
  runner.Step();
  runner.Step();
  EXPECT_EQ(CallsAfterL1(), GetParam().callsAfterL1);
  EXPECT_EQ(state.ErrorReport, GetParam().records);
  EXPECT_EQ(journal.entries.contains(testing::CompleteBox()), GetParam().records.isEmpty());
}

QList<QByteArray> Repeated(const QByteArray& answer, int n) {
  QList<QByteArray> answers;
  for (int i = 0; i < n; ++i) answers << answer;
  return answers;
}

const QByteArray kUndefined = "-113,\"Undefined header\"\n";
const QByteArray kSyntax = "-102,\"Syntax error\"\n";
const QByteArray kLong = "-100,\"" + QByteArray(1500, 'x') + "\"\n";

INSTANTIATE_TEST_SUITE_P(
    Sequences, ErrorQueueTest,
    ::testing::Values(
        AnswerCase{"NoError", {kNoError}, 0, "", kQuery, {}},
        AnswerCase{"TwoQueuedErrorsBothOnTheirLine",
                   {kUndefined, kSyntax, kNoError},
                   0,
                   "",
                   Queries(3),
                   {"Line #: 1 Error: -113,\"Undefined header\"\n",
                    "Line #: 1 Error: -102,\"Syntax error\"\n    "}},
        AnswerCase{"EmptyAnswerIsNoAnswer",
                   {""},
                   0,
                   "",
                   kQuery,
                   {"Line #: 1 Error: empty reply to :syst:err?"}},
        AnswerCase{"OverlongAnswerIsReadToItsEnd",
                   {kLong, kNoError},
                   0,
                   "",
                   QStringList{"viWrite 200 :syst:err?", "viRead 200", "viRead 200"} + kQuery,
                   {"Line #: 1 Error: -100,\"" + QByteArray(18, 'x')}},
        AnswerCase{"FailedQueryWriteReadsNothing",
                   {kNoError},
                   1,
                   "viWrite",
                   {"viWrite 200 :syst:err? -> BFFF0015"},
                   {"Line #: 1 Error: no reply to :syst:err? (BFFF0015)"}},
        AnswerCase{"FailedRepeatEndsTheDraining",
                   {kUndefined, kNoError},
                   2,
                   "viRead",
                   Queries(1) + QStringList{"viWrite 200 :syst:err?", "viRead 200 -> BFFF0015"},
                   {"Line #: 1 Error: -113,\"Undefined header\"\n",
                    "Line #: 1 Error: no reply to :syst:err? (BFFF0015)"}},
        AnswerCase{"TextIsAnUnexpectedReplyAndEndsTheDraining",
                   {"READY\n", kUndefined},
                   0,
                   "",
                   kQuery,
                   {"Line #: 1 Error: unexpected reply to :syst:err?: READY\\n"}},
        AnswerCase{"NulBytesAfterAnErrorAreAnUnexpectedReply",
                   {kUndefined, QByteArray(30, '\0') + '\n'},
                   0,
                   "",
                   Queries(2),
                   {"Line #: 1 Error: -113,\"Undefined header\"\n",
                    "Line #: 1 Error: unexpected reply to :syst:err?: "
                    "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
                    "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"}},
        AnswerCase{
            "NeverZeroStopsAtTheBound", Repeated(kSyntax, 100), 0, "",
            Queries(1 + kMaxRepeatedQueries),
            Repeated("Line #: 1 Error: -102,\"Syntax error\"\n    ", 1 + kMaxRepeatedQueries)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What an error-queue answer is: an optionally signed whole number, then a comma or nothing.
TEST(ErrorQueueAnswerTest, OnlyAnErrorQueueAnswerHasAMeaning) {
  const struct {
    QByteArray answer;
    ErrorQueueReading reading;
  } cases[] = {
      {"0", ErrorQueueReading::NoError},
      {"+0,\"No error\"\n", ErrorQueueReading::NoError},
      {"0,\"No error\"", ErrorQueueReading::NoError},
      {" \t-0000\r\n", ErrorQueueReading::NoError},
      {"-113,\"Undefined header\"\n", ErrorQueueReading::Error},
      {"5", ErrorQueueReading::Error},
      {"READY\n", ErrorQueueReading::Unexpected},
      {QByteArray(3, '\0'), ErrorQueueReading::Unexpected},
      {"+,\"x\"", ErrorQueueReading::Unexpected},
      {"0.5,\"x\"", ErrorQueueReading::Unexpected},
      {"0 ,\"x\"", ErrorQueueReading::Unexpected},
      {"1e3", ErrorQueueReading::Unexpected},
      {"\n", ErrorQueueReading::Unexpected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadErrorQueueAnswer(c.answer), c.reading) << c.answer.toStdString();
  }
}

// A comment is a line whose first non-blank character is '#'; nothing else is.
TEST(CommentLineTest, OnlyAHashAfterBlanksMakesAComment) {
  for (const QByteArray line : {"#", "# set-up", "  \t# level", "#FREQ 5"}) {
    EXPECT_TRUE(IsCommentLine(line)) << line.toStdString();
  }
  for (const QByteArray line :
       {"", "   ", "FREQ 5 # not a comment", "TRAC:DATA #15abcde", "*IDN?"}) {
    EXPECT_FALSE(IsCommentLine(line)) << line.toStdString();
  }
}

// An answer that never ends fails its line once the query's deadline has passed, and the run
// goes on.
TEST_F(RunFixture, AnErrorQueryAnswerThatNeverEndsFailsTheLine) {
  Choose(Lines(2));
  visa.answers = [](const QByteArray& line) {
    return line == "L1" ? QList<QByteArray>(1000, QByteArray(2000, '7'))
                        : QList<QByteArray>{kNoError};
  };
  visa.result = [this](const VisaCall& call) {
    return call.function == "viRead" && visa.Writes().size() == 3 ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
  };
  visa.during = [this](const VisaCall& call) {
    if (call.function == "viRead") toolkit.elapsed += std::chrono::milliseconds(500);
  };
  runner.Send();
  EXPECT_EQ(state.ErrorReport,
            QList<QByteArray>{"Line #: 1 Error: answer to :syst:err? did not end in time"});
  // The 10 s timeout and the margin, at 500 ms a read, then line 2.
  EXPECT_LE(journal.Only("viRead 200").size(), 1 + (10000 + 2000) / 500 + 1 + 1);
  EXPECT_TRUE(visa.Writes().contains("L2"));
}

// The pause guarantees 0.05 s between an answer (or the opening) and the next write, and the
// time the window takes before the write counts towards it.
TEST_F(RunFixture, PauseRunsFromThePreviousAnswer) {
  Choose(Lines(3));
  int pass = 0;
  std::vector<std::chrono::steady_clock::time_point> writes;
  visa.during = [&](const VisaCall& call) {
    if (call.function == "viWrite" && call.bytes != ":syst:err?") writes.push_back(toolkit.Now());
    // Each answer takes 30 ms to come.
    if (call.function == "viRead") toolkit.elapsed += std::chrono::milliseconds(30);
  };
  toolkit.onEvents = [&](int) {
    // The window's work before line 2's write takes 20 ms, before line 3's write 80 ms.
    ++pass;
    if (pass == 3 + 2) toolkit.elapsed += std::chrono::milliseconds(20);
    if (pass == 3 + 3) toolkit.elapsed += std::chrono::milliseconds(80);
  };
  runner.Send();
  ASSERT_EQ(writes.size(), 3u);
  using std::chrono::milliseconds;
  // The queue asked at the opening answers at 30 ms.
  EXPECT_EQ(writes[0].time_since_epoch(), milliseconds(30 + 50));
  // Answer at 80 ms, the window until 100 ms: the write waits until 130 ms.
  EXPECT_EQ(writes[1] - writes[0], milliseconds(80));
  // Answer at 160 ms, the window until 240 ms: already past 210 ms, no further wait.
  EXPECT_EQ(writes[2] - writes[1], milliseconds(110));
}

}  // namespace
}  // namespace corvload
