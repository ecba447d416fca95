#include "link/instrument_link.h"

#include <gtest/gtest.h>

#include "link/comm_settings.h"
#include "support/fake_visa.h"
#include "support/recording_toolkit.h"

namespace corvload {
namespace {

using testing::BoxEntry;
using testing::FakeVisa;
using testing::Journal;
using testing::RecordingToolkit;
using testing::VisaCall;

const QString kCommunicationFailure = testing::CommunicationFailureBox();

class TextSettings : public CommSettings {
 public:
  QString address = "7";
  QString timeout = "10000";
  QString AddressText() override { return address; }
  QString TimeoutText() override { return timeout; }
};

class InstrumentLinkTest : public ::testing::Test {
 protected:
  void FailCall(const QString& function, ViStatus status) {
    visa.result = [=](const VisaCall& c) { return c.function == function ? status : VI_SUCCESS; };
  }

  Journal journal;
  FakeVisa visa{journal};
  RecordingToolkit toolkit{journal};
  TextSettings settings;
  LinkState state;
  InstrumentLink link{visa, state, toolkit, settings};
};

TEST_F(InstrumentLinkTest, InitializeOpensBothSessionsAndSetsTheTimeout) {
  state.SessionClosed = true;
  link.InitializeComm();
  EXPECT_EQ(journal.entries, QStringList({"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR",
                                          "viSetAttribute 200 3fff001a=10000"}));
  EXPECT_EQ(state.DefaultRM, 100u);
  EXPECT_EQ(state.InstrSession, 200u);
  EXPECT_EQ(state.ResourceName, "GPIB0::7::INSTR");
  EXPECT_FALSE(state.SessionClosed);
}

TEST_F(InstrumentLinkTest, NegativeTimeoutIsPassedAsItsBitPattern) {
  settings.timeout = "-1";
  link.InitializeComm();
  EXPECT_EQ(visa.calls.back().value, ViAttrState{0xFFFFFFFFu});
}

struct InitFailure {
  const char* function;
  QStringList calls;
};

class InitializeFailureTest : public InstrumentLinkTest,
                              public ::testing::WithParamInterface<InitFailure> {};

TEST_P(InitializeFailureTest, ShowsTheCommunicationBoxAndLeavesTheSessionFlag) {
  state.SessionClosed = true;
  FailCall(GetParam().function, VI_ERROR_RSRC_NFOUND);
  link.InitializeComm();
  QStringList expected = GetParam().calls;
  expected.last() += " -> BFFF0011";
  expected << "beep" << kCommunicationFailure;
  EXPECT_EQ(journal.entries, expected);
  EXPECT_EQ(state.LastStatus, VI_ERROR_RSRC_NFOUND);
  EXPECT_TRUE(state.SessionClosed);
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, InitializeFailureTest,
    ::testing::Values(InitFailure{"viOpenDefaultRM", {"viOpenDefaultRM"}},
                      InitFailure{"viOpen", {"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR"}},
                      InitFailure{"viSetAttribute",
                                  {"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR",
                                   "viSetAttribute 200 3fff001a=10000"}}));

TEST_F(InstrumentLinkTest, TimeoutOutOfRangeShowsOverflowAndKeepsTheSessionsOpen) {
  state.SessionClosed = true;
  settings.timeout = "3e9";
  link.InitializeComm();
  EXPECT_EQ(journal.entries, QStringList({"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR", "beep",
                                          BoxEntry("Error during Unitialization\r\nGoodbye.",
                                                   "Overflow", BoxIcon::Critical)}));
  EXPECT_EQ(state.LastStatus, VI_SUCCESS);
  EXPECT_TRUE(state.SessionClosed);
}

TEST_F(InstrumentLinkTest, SecondInitializeOpensANewPairWithoutClosingTheFirst) {
  link.InitializeComm();
  link.InitializeComm();
  EXPECT_TRUE(journal.Only("viClose").isEmpty());
  EXPECT_EQ(state.DefaultRM, 101u);
  EXPECT_EQ(state.InstrSession, 201u);
}

TEST_F(InstrumentLinkTest, UnInitializeClosesInstrumentThenResourceManager) {
  link.InitializeComm();
  journal.entries.clear();
  link.UnInitializeComm();
  EXPECT_EQ(journal.entries, QStringList({"viClose 200", "viClose 100"}));
  EXPECT_TRUE(state.SessionClosed);
}

TEST_F(InstrumentLinkTest, FailedCloseOfTheInstrumentLeavesTheResourceManagerOpen) {
  link.InitializeComm();
  journal.entries.clear();
  visa.result = [](const VisaCall& c) {
    return c.function == "viClose" && c.session == 200 ? VI_ERROR_INV_OBJECT : VI_SUCCESS;
  };
  link.UnInitializeComm();
  EXPECT_EQ(journal.entries,
            QStringList({"viClose 200 -> BFFF000E", "beep", kCommunicationFailure}));
  EXPECT_FALSE(state.SessionClosed);
}

TEST_F(InstrumentLinkTest, FailedCloseOfTheResourceManagerKeepsTheSessionFlag) {
  link.InitializeComm();
  journal.entries.clear();
  visa.result = [](const VisaCall& c) {
    return c.function == "viClose" && c.session == 100 ? VI_ERROR_INV_OBJECT : VI_SUCCESS;
  };
  link.UnInitializeComm();
  EXPECT_EQ(journal.entries,
            QStringList({"viClose 200", "viClose 100 -> BFFF000E", "beep", kCommunicationFailure}));
  EXPECT_FALSE(state.SessionClosed);
}

TEST_F(InstrumentLinkTest, SendWritesTheLineVerbatimWithoutALineEnd) {
  link.InitializeComm();
  link.SendCommandLine("FREQ 1e6\n x");
  link.SendCommandLine("");
  ASSERT_EQ(visa.Writes(), QList<QByteArray>({"FREQ 1e6\n x", ""}));
  EXPECT_EQ(visa.calls.back().count, 0u);
  FailCall("viWrite", VI_ERROR_TMO);
  link.SendCommandLine("X");
  EXPECT_EQ(state.LastStatus, VI_ERROR_TMO);
}

TEST_F(InstrumentLinkTest, QueryReadsOverTheOldAnswerWithoutClearingIt) {
  link.InitializeComm();
  const QByteArray longer = "-222,\"Data out of range; long text\"\n";
  const QByteArray shorter = "+0,\"No error\"\n";
  QByteArray next = longer;
  visa.answer = [&](const QByteArray&) { return next; };
  EXPECT_EQ(link.QueryInstrumentError(), VI_SUCCESS);
  next = shorter;
  link.QueryInstrumentError();
  EXPECT_EQ(state.ReplyBuffer.Left(static_cast<std::size_t>(longer.size())),
            shorter + longer.mid(shorter.size()));
  EXPECT_EQ(state.ReplyBuffer.Bytes().mid(longer.size()), QByteArray(1024 - longer.size(), '\0'));
  EXPECT_EQ(visa.Writes().last(), ":syst:err?");
  EXPECT_EQ(visa.calls.back().count, 1024u);
}

TEST_F(InstrumentLinkTest, QueryReportsTheFirstFailingStatus) {
  link.InitializeComm();
  FailCall("viRead", VI_ERROR_TMO);
  EXPECT_EQ(link.QueryInstrumentError(), VI_ERROR_TMO);
  visa.result = [](const VisaCall& c) {
    if (c.function == "viWrite") return VI_ERROR_NLISTENERS;
    return c.function == "viRead" ? VI_ERROR_TMO : VI_SUCCESS;
  };
  EXPECT_EQ(link.QueryInstrumentError(), VI_ERROR_NLISTENERS);
  EXPECT_EQ(state.LastStatus, VI_ERROR_TMO);
}

TEST_F(InstrumentLinkTest, DescribeStatusAndReturnToLocal) {
  link.InitializeComm();
  state.LastStatus = VI_ERROR_TMO;
  link.DescribeStatus();
  EXPECT_EQ(link.StatusDescription(), "description of BFFF0015");
  EXPECT_EQ(state.LastStatus, VI_ERROR_TMO);
  link.ReturnToLocal();
  EXPECT_EQ(journal.entries.last(), "viGpibControlREN 200 2");
  EXPECT_EQ(state.LastStatus, VI_SUCCESS);
}

}  // namespace
}  // namespace corvload
