#pragma once
#include <QObject>
#include <QStringList>

#include "ui/toolkit.h"

namespace corvload {

class QtToolkit : public QObject, public Toolkit {
  Q_OBJECT
 public:
  void ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) override;
  void ShowFailureBox(const QString& text, const QString& title, BoxIcon icon,
                      const FailureCause& failure) override;
  void Beep() override;
  void ProcessEvents() override;
  void Pause(std::chrono::nanoseconds duration) override;
  QString OpenFileDialog(const QString& initialFolder, const QString& filter) override;
  QString ProgramFolder() override;
  QString SaveFileDialog(const QString& initialPath, const QStringList& filters,
                         QString* chosenFilter) override;
  void CopyToClipboard(const QString& text) override;
  void EndProgram() override;
  bool ProgramEnding() const override { return ending_; }

  // "Text Files (*.txt*)|*.txt*|" in the form Qt's file dialog takes.
  static QString QtFilter(const QString& filter);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowBox(const QString& text, const QString& title, BoxIcon icon, const QString& details);

  bool ending_ = false;
  // The folders files were chosen in, latest last, for the file dialog's history.
  QStringList recentFolders_;
};

}  // namespace corvload
