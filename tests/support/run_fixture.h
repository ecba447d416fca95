#pragma once
// A run wired to fakes: the VISA, the toolkit and the window all record into one journal.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "link/comm_settings.h"
#include "link/instrument_link.h"
#include "runner/runner.h"
#include "support/fake_visa.h"
#include "support/fake_window.h"
#include "support/recording_toolkit.h"

namespace corvload::testing {

class RunFixture : public ::testing::Test {
 protected:
  RunFixture();

  // Writes a script file and chooses it, as Browse does.
  void Choose(const QByteArray& content);
  // A script of n lines "L1" ... "Ln", each ended by CR LF.
  static QByteArray Lines(int n);

  // The VISA calls that open a session, then those that open a run (the session, then the
  // error queue asked once for what earlier use left), send one line of, and close a run on the
  // first session pair.
  static QStringList OpenCalls();
  static QStringList Opening();
  static QStringList LineCalls(const QByteArray& line);
  static QStringList Closing();

  Journal journal;
  FakeVisa visa{journal};
  RecordingToolkit toolkit{journal};
  FakeWindow window;
  // The address and timeout texts the next session is opened with.
  CommTexts texts;
  // The link's query deadlines run on the toolkit's clock, which only the test moves.
  InstrumentLink link{visa, [this] { return toolkit.Now(); }};
  Runner runner{window, toolkit, link, [this] { return texts; }};
  // The run's record, as the runner keeps it.
  const RunState& state = runner.State();
  QTemporaryDir dir;
};

}  // namespace corvload::testing
