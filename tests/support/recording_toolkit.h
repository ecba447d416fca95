#pragma once
// A toolkit that journals every beep, box, event pass and pause, and lets a test act at a
// chosen event pass (press Stop, Exit, a second Step).
#include <chrono>
#include <functional>

#include "support/journal.h"
#include "ui/toolkit.h"

namespace corvload::testing {

class RecordingToolkit : public Toolkit {
 public:
  explicit RecordingToolkit(Journal& journal) : journal_(journal) {}

  // Called at each event pass with its number, counting from 1.
  std::function<void(int pass)> onEvents;
  QString fileToChoose;
  // Makes the file dialog fail with this description, as a broken platform dialog would.
  QString fileDialogFailure;
  int eventPasses = 0;
  std::chrono::nanoseconds paused{0};

  void ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) override;
  // Journals the box as ShowMessageBox does, and keeps the failure for the tests that read it.
  void ShowFailureBox(const QString& text, const QString& title, BoxIcon icon,
                      const FailureCause& failure) override;
  // The failures of the boxes shown so far, in order.
  QList<FailureCause> failures;
  void Beep() override { journal_.Add("beep"); }
  void ProcessEvents() override;
  // The clock moves only by pauses and by what a test adds to `elapsed`.
  void Pause(std::chrono::nanoseconds duration) override { paused += duration; }
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::time_point{} + paused + elapsed;
  }
  std::chrono::nanoseconds elapsed{0};
  QString OpenFileDialog(const QString& initialFolder, const QString& filter) override;
  QString ProgramFolder() override { return QStringLiteral("/opt/corvload"); }
  // The save dialog answers with `saveAs` (empty: cancelled) under the filter `saveFilter`
  // (empty: the one it was given).
  QString saveAs;
  QString saveFilter;
  QString SaveFileDialog(const QString& initialPath, const QStringList& filters,
                         QString* chosenFilter) override;
  QString clipboard;
  void CopyToClipboard(const QString& text) override { clipboard = text; }
  void EndProgram() override;
  bool ProgramEnding() const override { return ending_; }

 private:
  Journal& journal_;
  bool ending_ = false;
};

// "box <icon> <title> | <text>" as the journal holds it.
QString BoxEntry(const QString& title, const QString& text, BoxIcon icon);

// The boxes many tests expect, as the journal holds them.
QString CompleteBox();              // "Configuration Complete!"
QString CommunicationFailureBox();  // "An error ocurred during communication!" ...

}  // namespace corvload::testing
