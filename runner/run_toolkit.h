#pragma once
// What a run needs of its surroundings: boxes, the beep, letting queued events run, the pause
// and the program's ending. The window's toolkit implements it, and so does the headless
// program; tests record every call.
#include <QString>
#include <chrono>

#include "visa/failure_cause.h"

namespace corvload {

enum class BoxIcon { None, Critical, Exclamation };

class RunToolkit {
 public:
  virtual ~RunToolkit() = default;

  // Modal box with an OK button; CR LF in the text starts a new line.
  virtual void ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) = 0;
  // The same box, with why it failed for the operator to unfold ("Show Details…"); the box's
  // own text stays as it is.
  virtual void ShowFailureBox(const QString& text, const QString& title, BoxIcon icon,
                              const FailureCause& failure) = 0;
  virtual void Beep() = 0;
  // Runs the queued window events, their handlers nested inside the caller.
  virtual void ProcessEvents() = 0;
  // Blocks without running events for at least the given time, on a monotonic clock.
  virtual void Pause(std::chrono::nanoseconds duration) = 0;
  // The monotonic clock that Pause measures on.
  virtual std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::now();
  }

  // Ending the program: once asked, nothing may touch the instrument again and every handler
  // that is still on the stack unwinds without further work.
  virtual void EndProgram() = 0;
  virtual bool ProgramEnding() const = 0;
};

}  // namespace corvload
