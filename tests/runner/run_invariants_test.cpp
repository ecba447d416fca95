// Whatever the operator clicks wherever a run lets events run, the run never lies: nothing is
// written after Stop but the line in progress, "Configuration Complete!" means every line went
// out and was answered 0, no session outlives its run, every write goes to the session that run
// opened, and the controls match the phase.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <set>

#include "link/instrument_link.h"
#include "runner/runner.h"
#include "support/fake_visa.h"
#include "support/fake_window.h"
#include "support/recording_toolkit.h"

namespace corvload {
namespace {

using testing::ControlName;
using testing::FakeVisa;
using testing::FakeWindow;
using testing::Journal;
using testing::RecordingToolkit;
using testing::VisaCall;

enum class Click {
  Stop,
  Reset,
  Send,
  Step,
  Browse,
  Exit,
  Automatic,
  SingleStep,
  Configuration,
  StopThenReset,
  StopThenSend,
  StopThenStep,
  StopThenBrowse,
  StopThenAutomatic,
  StopThenSingleStep,
  StopThenStop,
};

const char* Name(Click click) {
  static const char* const names[] = {"Stop",
                                      "Reset",
                                      "Send",
                                      "Step",
                                      "Browse",
                                      "Exit",
                                      "Automatic",
                                      "SingleStep",
                                      "Configuration",
                                      "StopThenReset",
                                      "StopThenSend",
                                      "StopThenStep",
                                      "StopThenBrowse",
                                      "StopThenAutomatic",
                                      "StopThenSingleStep",
                                      "StopThenStop"};
  return names[static_cast<int>(click)];
}

constexpr int kScriptLines = 3;

// One window, one VISA and one script, driven as the operator would.
struct Rig {
  Rig() {
    script = dir.filePath("script.txt");
    other = dir.filePath("other.txt");
    Write(script, "L1\r\nL2\r\nL3\r\n");
    Write(other, "X1\r\n");
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // A click reaching its handler, as the window passes it on.
  void Do(Click click) {
    auto select = [this](Control option, bool (Runner::*handler)()) {
      if (window.IsSelected(option)) return;
      const std::optional<Control> before =
          window.IsSelected(Control::optAutomatic)    ? std::optional(Control::optAutomatic)
          : window.IsSelected(Control::optSingleStep) ? std::optional(Control::optSingleStep)
                                                      : std::nullopt;
      window.Select(option);
      if (!(runner.*handler)() && before) window.Select(*before);
    };
    switch (click) {
      case Click::Stop:
        runner.Stop();
        stopHandledAt = static_cast<int>(visa.calls.size());
        break;
      case Click::Reset:
        runner.Reset();
        break;
      case Click::Send:
        runner.Send();
        break;
      case Click::Step:
        runner.Step();
        break;
      case Click::Browse:
        runner.FileChosen(other);
        break;
      case Click::Exit:
        toolkit.EndProgram();
        break;
      case Click::Automatic:
        select(Control::optAutomatic, &Runner::AutomaticSelected);
        break;
      case Click::SingleStep:
        select(Control::optSingleStep, &Runner::SingleStepSelected);
        break;
      case Click::Configuration:
        texts.address = "9";  // takes effect for the next session only
        break;
      case Click::StopThenReset:
      case Click::StopThenSend:
      case Click::StopThenStep:
      case Click::StopThenBrowse:
      case Click::StopThenAutomatic:
      case Click::StopThenSingleStep:
      case Click::StopThenStop: {
        static const std::map<Click, Click> second = {
            {Click::StopThenReset, Click::Reset},
            {Click::StopThenSend, Click::Send},
            {Click::StopThenStep, Click::Step},
            {Click::StopThenBrowse, Click::Browse},
            {Click::StopThenAutomatic, Click::Automatic},
            {Click::StopThenSingleStep, Click::SingleStep},
            {Click::StopThenStop, Click::Stop}};
        Do(Click::Stop);
        Do(second.at(click));
        break;
      }
    }
  }

  QTemporaryDir dir;
  QString script;
  QString other;
  Journal journal;
  FakeVisa visa{journal};
  RecordingToolkit toolkit{journal};
  FakeWindow window;
  CommTexts texts;
  InstrumentLink link{visa};
  Runner runner{window, toolkit, link, [this] { return texts; }};
  const RunState& state = runner.State();
  std::optional<int> stopHandledAt;  // calls made before Stop was handled
};

// The enabled controls the window may show in each phase once no handler is running.
bool ControlsMatch(const Rig& rig) {
  const QStringList enabled = rig.window.EnabledNames();
  if (!enabled.contains("cmdExit")) return false;
  if (rig.runner.Phase() == RunPhase::StepArmed) {
    return enabled == QStringList({"cmdStep", "cmdStop", "cmdExit", "optSingleStep"});
  }
  if (rig.runner.Phase() != RunPhase::Idle) return false;
  // Stop is only offered while there is a session for it to close.
  if (enabled.contains("cmdStop") != rig.link.IsOpen()) return false;
  const bool armed = enabled.contains("cmdSend") || enabled.contains("cmdStep");
  return armed ? !enabled.contains("cmdReset") && enabled.contains("cmdBrowse")
               : enabled == QStringList({"cmdReset", "cmdExit"});
}

void CheckInvariants(const Rig& rig, int linesOfRun) {
  // Every write goes to the instrument session most recently opened, while it is open.
  std::set<ViSession> open;
  ViSession latest = 0;
  ViSession opened = 0;  // every viOpen of these runs succeeds and takes the next handle
  int linesWritten = 0;
  int linesWrittenAfterStop = 0;
  const std::size_t stopAt = static_cast<std::size_t>(rig.stopHandledAt.value_or(1 << 30));
  for (std::size_t i = 0; i < rig.visa.calls.size(); ++i) {
    const VisaCall& call = rig.visa.calls[i];
    if (call.function == "viOpen") {
      latest = FakeVisa::kFirstInstrument + opened++;
      open.insert(latest);
    } else if (call.function == "viClose") {
      open.erase(call.session);
    } else if (call.function == "viWrite") {
      EXPECT_EQ(call.session, latest) << "write to an older session";
      EXPECT_TRUE(open.count(call.session)) << "write to a closed session";
      if (call.bytes != ":syst:err?") {
        ++linesWritten;
        if (i >= stopAt) ++linesWrittenAfterStop;
      }
    }
  }
  // Once Stop is handled, at most the line in progress still goes out.
  EXPECT_LE(linesWrittenAfterStop, 1);
  const bool ending = rig.toolkit.ProgramEnding();
  if (!ending) {
    if (rig.runner.StepRunActive()) {
      EXPECT_EQ(open.size(), 1u);
    } else {
      EXPECT_TRUE(open.empty()) << "a session outlived its run";
    }
    EXPECT_TRUE(ControlsMatch(rig)) << rig.window.EnabledNames().join(' ').toStdString()
                                    << " in phase " << static_cast<int>(rig.runner.Phase());
  }
  if (rig.journal.entries.contains(testing::CompleteBox())) {
    EXPECT_FALSE(rig.stopHandledAt.has_value());
    EXPECT_GE(linesWritten, linesOfRun);
  }
}

class RunInvariantsTest : public ::testing::TestWithParam<Click> {};

// Automatic: the click arrives at each event pass, during the read (passes 1 to 3) and at each
// line (passes 4 to 6).
TEST_P(RunInvariantsTest, AutomaticRun) {
  for (int pass = 1; pass <= 2 * kScriptLines; ++pass) {
    SCOPED_TRACE(::testing::Message() << Name(GetParam()) << " at event pass " << pass);
    Rig rig;
    ASSERT_TRUE(rig.runner.FileChosen(rig.script));
    rig.toolkit.onEvents = [&](int n) {
      if (n == pass) rig.Do(GetParam());
    };
    rig.runner.Send();
    EXPECT_TRUE(rig.toolkit.ProgramEnding() || !rig.runner.RunOnStack());
    CheckInvariants(rig, kScriptLines);
  }
}

// Single step: the click arrives during the first press's read (passes 1 to 3) or inside any
// press; the operator then keeps pressing Step while it is offered.
TEST_P(RunInvariantsTest, SingleStepRun) {
  for (int pass = 1; pass <= 2 * kScriptLines; ++pass) {
    SCOPED_TRACE(::testing::Message() << Name(GetParam()) << " at event pass " << pass);
    Rig rig;
    ASSERT_TRUE(rig.runner.FileChosen(rig.script));
    rig.Do(Click::SingleStep);
    rig.toolkit.onEvents = [&](int n) {
      if (n == pass) rig.Do(GetParam());
    };
    for (int press = 0; press < 2 * kScriptLines && rig.window.IsEnabled(Control::cmdStep) &&
                        !rig.toolkit.ProgramEnding();
         ++press) {
      rig.runner.Step();
      EXPECT_TRUE(rig.toolkit.ProgramEnding() || !rig.runner.RunOnStack());
      CheckInvariants(rig, kScriptLines);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachClick, RunInvariantsTest,
                         ::testing::Values(Click::Stop, Click::Reset, Click::Send, Click::Step,
                                           Click::Browse, Click::Exit, Click::Automatic,
                                           Click::SingleStep, Click::Configuration,
                                           Click::StopThenReset, Click::StopThenSend,
                                           Click::StopThenStep, Click::StopThenBrowse,
                                           Click::StopThenAutomatic, Click::StopThenSingleStep,
                                           Click::StopThenStop),
                         [](const auto& testCase) { return std::string(Name(testCase.param)); });

// The starts that fail leave nothing behind: no session, no flag, the controls as before.
struct FailedStart {
  const char* name;
  const char* failingCall;
  QString timeout;
  QStringList calls;
  QString box;
};

class FailedStartTest : public ::testing::TestWithParam<FailedStart> {};

const QString kOverflow =
    testing::BoxEntry("Error during Unitialization\r\nGoodbye.", "Overflow", BoxIcon::Critical);

TEST_P(FailedStartTest, SendsNothingClosesWhatItOpenedAndRestoresTheControls) {
  for (const bool stepping : {false, true}) {
    SCOPED_TRACE(stepping ? "single step" : "automatic");
    Rig rig;
    ASSERT_TRUE(rig.runner.FileChosen(rig.script));
    if (stepping) rig.Do(Click::SingleStep);
    const QStringList before = rig.window.EnabledNames();
    const FailedStart& c = GetParam();
    rig.texts.timeout = c.timeout;
    if (c.failingCall) {
      rig.visa.result = [&c](const VisaCall& call) {
        return call.function == c.failingCall ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS;
      };
    }
    rig.journal.entries.clear();
    stepping ? rig.runner.Step() : rig.runner.Send();
    QStringList expected = c.calls;
    expected << "beep" << c.box;
    EXPECT_EQ(rig.journal.entries, expected);
    // The box says why in its details: the refused value, or the failing call's status.
    ASSERT_EQ(rig.toolkit.failures.size(), 1);
    const FailureCause& failure = rig.toolkit.failures.constFirst();
    if (c.failingCall) {
      EXPECT_EQ(failure.status, VI_ERROR_RSRC_NFOUND);
    } else {
      EXPECT_TRUE(failure.cause.contains('"' + c.timeout + "\" is not a whole number"))
          << failure.cause.toStdString();
    }
    EXPECT_EQ(rig.window.EnabledNames(), before);
    EXPECT_EQ(rig.state.StepIndex, 0);
    EXPECT_FALSE(rig.runner.StepRunActive());
    EXPECT_FALSE(rig.link.IsOpen());
    EXPECT_EQ(rig.runner.Phase(), RunPhase::Idle);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachOpenStep, FailedStartTest,
    ::testing::Values(
        FailedStart{"NoResourceManager",
                    "viOpenDefaultRM",
                    "10000",
                    {"viOpenDefaultRM -> BFFF0011"},
                    testing::CommunicationFailureBox()},
        FailedStart{"NothingAtTheAddress",
                    "viOpen",
                    "10000",
                    {"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR -> BFFF0011", "viClose 100"},
                    testing::CommunicationFailureBox()},
        FailedStart{"TimeoutNotSet",
                    "viSetAttribute",
                    "10000",
                    {"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR",
                     "viSetAttribute 200 3fff001a=10000 -> BFFF0011", "viClose 200", "viClose 100"},
                    testing::CommunicationFailureBox()},
        FailedStart{"TimeoutOutOfRange",
                    nullptr,
                    "4294967296",
                    {"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR", "viClose 200", "viClose 100"},
                    kOverflow},
        FailedStart{"NegativeTimeout",
                    nullptr,
                    "-5",
                    {"viOpenDefaultRM", "viOpen 100 GPIB0::7::INSTR", "viClose 200", "viClose 100"},
                    kOverflow},
        // A value that is not a whole number of milliseconds opens nothing at all.
        FailedStart{
            "TimeoutNotAWholeNumber", nullptr, "12.6", {}, testing::CommunicationFailureBox()},
        FailedStart{"TimeoutZero", nullptr, "0", {}, testing::CommunicationFailureBox()}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// After a run that stopped at a failed write, Stop closes the session it left open, and the
// next run opens its own on the address now set.
TEST(RunAfterAFailedWrite, StopClosesTheLeftSessionAndTheNextRunUsesItsOwn) {
  Rig rig;
  ASSERT_TRUE(rig.runner.FileChosen(rig.script));
  rig.visa.result = [](const VisaCall& c) {
    return c.function == "viWrite" && c.bytes == "L2" ? VI_ERROR_IO : VI_SUCCESS;
  };
  rig.runner.Send();
  EXPECT_TRUE(rig.link.IsOpen());
  EXPECT_FALSE(rig.journal.entries.contains(testing::CompleteBox()));
  EXPECT_EQ(rig.window.EnabledNames(), QStringList({"cmdStop", "cmdExit", "optAutomatic"}));

  rig.journal.entries.clear();
  rig.runner.Stop();
  EXPECT_EQ(rig.journal.entries, QStringList({"viClose 200", "viClose 100"}));
  EXPECT_EQ(rig.window.EnabledNames(), QStringList({"cmdReset", "cmdExit"}));

  rig.visa.result = [](const VisaCall&) { return VI_SUCCESS; };
  rig.texts.address = "12";
  EXPECT_TRUE(rig.runner.Reset());
  rig.runner.Send();
  EXPECT_EQ(rig.visa.calls[rig.visa.calls.size() - 1].function, "viClose");
  EXPECT_TRUE(rig.journal.entries.contains("viOpen 101 GPIB0::12::INSTR"));
  EXPECT_TRUE(rig.journal.entries.contains("viWrite 201 L3"));
  EXPECT_TRUE(rig.journal.entries.contains(testing::CompleteBox()));
  CheckInvariants(rig, kScriptLines);
}

}  // namespace
}  // namespace corvload
