#pragma once
// What a run reports of its progress, line by line, for whoever watches it: the headless
// program's report and progress line, the window's status bar and report.
#include <QByteArray>
#include <QList>
#include <chrono>
#include <optional>

namespace corvload {

// Comment: a '#' line, shown and never sent.
enum class LineOutcome { Ok, Error, NoReply, WriteFailed, NotSent, Comment };
// Complete: every line written and answered 0. Errors: the run reached its end with error
// records. Failed: the session could not be opened, a write failed, or the return to local or a
// close failed. Interrupted: ended by Stop. Unreadable: the file could not be read; nothing sent.
enum class RunVerdict { Complete, Errors, Failed, Interrupted, Unreadable };

struct LineResult {
  int number = 0;  // counting from 1
  QByteArray command;
  LineOutcome outcome = LineOutcome::NotSent;
  // The error query's answers that were not 0, or the detail of a missing, empty or failed
  // reply, as the error records give them after " Error: ".
  QList<QByteArray> errors;
  std::chrono::milliseconds elapsed{0};
  // A query line's answer as read (its line end included); nothing for other lines and for a
  // query that got no answer.
  std::optional<QByteArray> answer = std::nullopt;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The file was read; `lines` is its number of lines.
  virtual void RunStarted(int lines) = 0;
  // The error queue held these before line 1 was sent (details as in `LineResult::errors`).
  virtual void ErrorsPending(const QList<QByteArray>& details) { static_cast<void>(details); }
  virtual void LineStarted(int number) = 0;
  virtual void LineFinished(const LineResult& result) = 0;
  // After the last call of the run; lines never reached follow as NotSent before this.
  virtual void RunFinished(RunVerdict verdict) = 0;
};

}  // namespace corvload
