#pragma once
// Everything a run works on, and the small operations the runs and the run controls share.
#include <QByteArray>
#include <QList>
#include <QString>
#include <array>

#include "runner/run_state.h"
#include "runner/run_window.h"

namespace corvload {

class InstrumentLink;
class RunToolkit;
enum class RunMode;

struct RunContext {
  RunState& state;
  RunWindow& window;
  RunToolkit& toolkit;
  InstrumentLink& link;
};

void MessageWrite(RunWindow& window, const QByteArray& message);
void ErrorWrite(RunWindow& window, const QByteArray& message);
void ClearMessage(RunWindow& window);

// Returns once at least `delay` seconds have passed; lets no window events run.
void Wait(RunToolkit& toolkit, float delay);

// A record as panes and boxes show it: decoded, its control characters shown as nothing.
QString DisplayText(const QByteArray& record);

// "Line #: <n> Error: <detail>"
QByteArray ErrorRecord(int lineNumber, const QByteArray& detail);
// The detail of a line whose error query failed, and of one whose write failed.
QByteArray NoReplyDetail(std::int32_t status);
QByteArray WriteFailedDetail(std::int32_t status);

// The enabled state of every run control, to put back when a run cannot start.
class ControlSnapshot {
 public:
  explicit ControlSnapshot(const RunWindow& window);
  void Restore(RunWindow& window) const;

 private:
  std::array<bool, kRunControls.size()> enabled_{};
};

// After a failed write of a script line: the VISA description, then the reference box.
void ReportFailedWrite(RunContext& run, RunMode mode);
// After a failed return to local control at the end of a run.
void ReportFailedReturnToLocal(RunContext& run);

// The box that lists failing lines, in the order they failed.
void ShowFailedLinesSummary(RunToolkit& toolkit, const QList<QByteArray>& records);
void ShowConfigurationComplete(RunToolkit& toolkit);

}  // namespace corvload
