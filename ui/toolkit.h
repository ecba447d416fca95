#pragma once
// What the window needs of the toolkit beyond what a run needs: the file dialog and the
// program's folder.
#include <QString>

#include "runner/run_toolkit.h"

namespace corvload {

class Toolkit : public RunToolkit {
 public:
  // The chosen full path, or an empty text when the operator cancels.
  virtual QString OpenFileDialog(const QString& initialFolder, const QString& filter) = 0;
  virtual QString ProgramFolder() = 0;
};

}  // namespace corvload
