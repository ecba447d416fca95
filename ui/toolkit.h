#pragma once
// What the program needs of the window toolkit, behind one narrow interface so that the runs
// can be driven by tests with every box and beep recorded.
#include <QString>
#include <chrono>

namespace corvload {

enum class BoxIcon { None, Critical, Exclamation };

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Modal box with an OK button; CR LF in the text starts a new line.
  virtual void ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) = 0;
  virtual void Beep() = 0;
  // Runs the queued window events, their handlers nested inside the caller.
  virtual void ProcessEvents() = 0;
  // Blocks without running events for at least the given time, on a monotonic clock.
  virtual void Pause(std::chrono::nanoseconds duration) = 0;
  // The chosen full path, or an empty text when the operator cancels.
  virtual QString OpenFileDialog(const QString& initialFolder, const QString& filter) = 0;
  virtual QString ProgramFolder() = 0;

  // Ending the program: once asked, nothing may touch the instrument again and every handler
  // that is still on the stack unwinds without further work.
  virtual void EndProgram() = 0;
  virtual bool ProgramEnding() const = 0;
};

}  // namespace corvload
