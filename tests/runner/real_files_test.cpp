// The table of tests/real_files through the window's two runs, on the simulated bus and through
// corvload-sim's VXI-11 gateway: query lines answered and shown, errors already queued reported
// apart, answers that are no error-queue answer refused, comment lines never sent.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "backends/simulated/simulated_visa.h"
#include "link/instrument_link.h"
#include "link/visa_backend.h"
#include "runner/run_context.h"
#include "runner/runner.h"
#include "support/fake_window.h"
#include "support/recording_toolkit.h"
#include "vxi11/sim_process.h"

namespace corvload {
namespace {

using testing::FakeWindow;
using testing::Journal;
using testing::RecordingToolkit;
using testing::SimProcess;

// Replays each case of a JSON table against a complete runner and compares what the run left
// behind with what the table predicts. The parameterised test makes a Visa for the case, wires it
// to a link, a runner and a fake window, and drives the run by Send or by repeated Step. It then
// walks the table's lines in step with the loaded script, building the expected command pane and
// error records, and compares them with the window and the run state. The journal supplies the
// verdict, and an observer supplies the outcomes of single lines in automatic mode.
const QString kFolder = QStringLiteral(CORVLOAD_REAL_FILES);

QJsonObject Table() {
  // A table that can't be opened or parsed ends as an empty object. The test's check that "cases"
  // isn't empty then fails, so a missing table can't pass as zero cases.
  QFile file(kFolder + "/cases.json");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(file.readAll()).object();
}

// A record as the reports give it: without NULs and the blanks after the answer.
QByteArray Trimmed(QByteArray record) {
  // NULs go first because the loop below stops at any byte outside its blank set: "x\n" followed
  // by two NULs would otherwise keep its newline.
  record.replace('\0', QByteArray());
  while (!record.isEmpty() && QByteArrayView(" \t\r\n").contains(record.back())) record.chop(1);
  return record;
}

QList<QByteArray> TrimmedAll(const QList<QByteArray>& records) {
  QList<QByteArray> trimmed;
  for (const QByteArray& r : records) trimmed << Trimmed(r);
  return trimmed;
}

// Gives one byte per character up to U+00FF, so the table can express raw instrument bytes as JSON
// escapes. A missing key yields an empty array.
QByteArray Latin1(const QJsonValue& value) { return value.toString().toLatin1(); }

// What each line gave, as the automatic run tells its observer.
class LineLog : public RunObserver {
 public:
  void RunStarted(int) override {}
  void LineStarted(int) override {}
  // Appends without ever clearing, so an index matches a script line only while one log serves one
  // run.
  void LineFinished(const LineResult& result) override { lines << result; }
  void RunFinished(RunVerdict) override {}
  QList<LineResult> lines;
};

QString StatusOf(LineOutcome outcome) {
  switch (outcome) {
    case LineOutcome::Ok:
      return QStringLiteral("ok");
    case LineOutcome::Error:
      return QStringLiteral("error");
    case LineOutcome::Comment:
      return QStringLiteral("comment");
    case LineOutcome::NoReply:
    case LineOutcome::WriteFailed:
    // With no default label, a compiler that checks enum switches can point out a newly added
    // outcome. These three share "other", so the table can't tell them apart.
    case LineOutcome::NotSent:
      break;
  }
  return QStringLiteral("other");
}

enum class Bus { Simulated, Vxi11 };
enum class Mode { Automatic, SingleStep };

struct Way {
  Bus bus;
  Mode mode;
};

class RealFilesTest : public ::testing::TestWithParam<Way> {
 protected:
  // The VISA for one case, on a freshly started instrument (queued errors are there once).
  std::unique_ptr<Visa> MakeVisa(const QJsonObject& c) {
    // The bus file is optional: without one, the simulated bus uses its default instruments and
    // the process gets no --bus argument.
    const QString bus = c.contains("bus") ? kFolder + "/" + c["bus"].toString() : QString();
    if (GetParam().bus == Bus::Simulated) {
      std::vector<InstrumentDescription> instruments = SimulatedVisa::DefaultBus();
      if (!bus.isEmpty()) {
        QString error;
        auto loaded = SimulatedVisa::LoadBus(bus, &error);
        EXPECT_TRUE(loaded) << error.toStdString();
        if (loaded) instruments = *loaded;
      }
      // A read with nothing to answer returns at once instead of sleeping the timeout.
      return std::make_unique<SimulatedVisa>(std::move(instruments),
                                             [](std::chrono::milliseconds) {});
    }
    QStringList arguments{"--vxi11=0"};
    if (!bus.isEmpty()) arguments << "--bus" << bus;
    // Kept in the fixture so the process outlives the returned Visa, which the test holds only for
    // one case. The next case's call replaces it.
    sim_ = std::make_unique<SimProcess>(arguments, 1);
    EXPECT_TRUE(sim_->Running());
    VisaBackend backend =
        MakeVisaBackend(QStringLiteral("vxi11://127.0.0.1:%1/gpib0").arg(sim_->PortOf("VXI-11")));
    EXPECT_TRUE(backend.error.isEmpty()) << backend.error.toStdString();
    // The move is spelled out because returning a member of a local object doesn't move it
    // implicitly.
    return std::move(backend.visa);
  }

  std::unique_ptr<SimProcess> sim_;
};

// A failed ASSERT leaves the test at once, so the table's later cases don't run; a failed EXPECT
// lets them go on.
TEST_P(RealFilesTest, EachFileGivesItsExpectedOutcome) {
  const QJsonObject table = Table();
  const QString timeout = QString::number(table["timeoutMs"].toInt());
  ASSERT_FALSE(table["cases"].toArray().isEmpty());
  for (const QJsonValue& value : table["cases"].toArray()) {
    const QJsonObject c = value.toObject();
    SCOPED_TRACE(c["name"].toString().toStdString());
    const std::unique_ptr<Visa> visa = MakeVisa(c);
    ASSERT_TRUE(visa);
    // Built anew for each case, since a completion box left in the journal by an earlier case
    // would satisfy the verdict check below.
    Journal journal;
    RecordingToolkit toolkit(journal);
    FakeWindow window;
    InstrumentLink link(*visa);
    Runner runner(window, toolkit, link, [&] { return CommTexts{"7", timeout}; });
    const RunState& state = runner.State();
    LineLog log;
    runner.SetObserver(&log);
    ASSERT_TRUE(runner.FileChosen(kFolder + "/" + c["file"].toString()));
    if (GetParam().mode == Mode::Automatic) {
      runner.Send();
    } else {
      window.Select(Control::optSingleStep);
      runner.SingleStepSelected();
      runner.Step();
      // The first press stands outside the loop because the phase becomes StepArmed only once a
      // step run is under way. Three script lines allow at most three presses in all; a run still
      // armed after that fails the Idle check below.
      for (qsizetype press = 1;
           runner.Phase() == RunPhase::StepArmed && press < state.ScriptLines.size(); ++press) {
        runner.Step();
      }
    }
    ASSERT_EQ(runner.Phase(), RunPhase::Idle);

    // The expected panes and records, built line by line from the table.
    const QJsonArray lines = c["lines"].toArray();
    ASSERT_EQ(lines.size(), state.ScriptLines.size());
    QByteArray commands;
    QList<QByteArray> records;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QJsonObject line = lines[i].toObject();
      const QByteArray text = state.ScriptLines[i];
      const QByteArray entry =
          line.contains("answer") ? AnsweredLineEntry(text, Latin1(line["answer"])) : text;
      // Each entry goes in front, as the pane shows the newest on top: lines A then B give
      // "B\r\nA\r\n".
      commands = entry + "\r\n" + commands;
      for (const QJsonValue& e : line["errors"].toArray()) {
        records << ErrorRecord(static_cast<int>(i + 1), Latin1(e));
      }
      // Only automatic runs are checked against the log; single-step runs are judged by the panes,
      // records and verdict.
      if (GetParam().mode == Mode::Automatic) {
        ASSERT_LT(i, log.lines.size());
        EXPECT_EQ(StatusOf(log.lines[i].outcome), line["status"].toString()) << i + 1;
        EXPECT_EQ(log.lines[i].answer.has_value(), line.contains("answer")) << i + 1;
      }
    }
    QList<QByteArray> pending;
    for (const QJsonValue& e : c["pending"].toArray()) {
      pending << PendingErrorRecord(Latin1(e));
    }
    EXPECT_EQ(window.commands, commands);
    // Only the run's records are trimmed. A table text that leaves trailing blanks or NULs in its
    // expected record can't match.
    EXPECT_EQ(TrimmedAll(state.ErrorReport), records);
    EXPECT_EQ(TrimmedAll(state.PendingErrors), pending);
    // Pending errors alone leave the run complete; the pane still shows them.
    EXPECT_EQ(journal.entries.contains(testing::CompleteBox()),
              c["verdict"].toString() == QLatin1String("complete"));
    for (const QByteArray& record : pending) EXPECT_TRUE(window.errors.contains(record));
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothRuns, RealFilesTest,
    ::testing::Values(Way{Bus::Simulated, Mode::Automatic}, Way{Bus::Simulated, Mode::SingleStep},
                      Way{Bus::Vxi11, Mode::Automatic}, Way{Bus::Vxi11, Mode::SingleStep}),
    [](const auto& testCase) {
      // Joins both parts into a distinct test name, such as "SimAutomatic" or "Vxi11SingleStep".
      return std::string(testCase.param.bus == Bus::Simulated ? "Sim" : "Vxi11") +
             (testCase.param.mode == Mode::Automatic ? "Automatic" : "SingleStep");
    });

}  // namespace
}  // namespace corvload
