#pragma once
// What the window needs of the toolkit beyond what a run needs: the file dialogs, the
// clipboard and the program's folder.
#include <QString>
#include <QStringList>

#include "runner/run_toolkit.h"

namespace corvload {

class Toolkit : public RunToolkit {
 public:
  // The chosen full path, or an empty text when the operator cancels.
  virtual QString OpenFileDialog(const QString& initialFolder, const QString& filter) = 0;
  virtual QString ProgramFolder() = 0;
  // The path to save to and, in `chosenFilter`, the filter it was chosen under; an empty path
  // when the operator cancels. `filters` in Qt's form ("JSON (*.json)").
  virtual QString SaveFileDialog(const QString& initialPath, const QStringList& filters,
                                 QString* chosenFilter) = 0;
  virtual void CopyToClipboard(const QString& text) = 0;
};

}  // namespace corvload
