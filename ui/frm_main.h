#pragma once
// The main window: the file box, the two panes, the run controls and the menus.
#include <QMainWindow>
#include <map>

#include "link/instrument_link.h"
#include "runner/run_state.h"
#include "runner/run_window.h"
#include "runner/runner.h"
#include "ui/frm_com_config.h"

class QAbstractButton;
class QAction;
class QLineEdit;
class QRadioButton;

namespace corvload {

class EntryPane;
class SettingsStore;
class Toolkit;
class Visa;

class frmMain : public QMainWindow, public RunWindow {
  Q_OBJECT
 public:
  // `interfaceName` is shown in the caption, in brackets, whenever the instrument is not
  // reached through the installed VISA, so that nobody mistakes a dry run for the real one.
  frmMain(Visa& visa, Toolkit& toolkit, SettingsStore& store,
          const QString& interfaceName = QString());
  ~frmMain() override;

  RunState& State() { return state_; }
  Runner& Runs() { return runner_; }
  ComConfig& Configuration() { return comConfig_; }

  // RunWindow
  void SetEnabled(Control control, bool enabled) override;
  bool IsEnabled(Control control) const override;
  bool IsSelected(Control option) const override;
  void Select(Control option) override;
  void SetFocus(Control control) override;
  void PrependEntry(Pane pane, const QByteArray& entry) override;
  void ReplaceNewestEntry(Pane pane, const QByteArray& entry) override;
  void ClearPane(Pane pane) override;

  void Browse();
  // Starts with a file chosen, as if Browsed (the file named on the command line).
  void ChooseFile(const QString& path);
  void ExitProgram();
  void ShowConfiguration();
  void ShowInterface();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls(QWidget* client);
  void BuildMenus();
  EntryPane* PaneWidget(Pane pane) const;
  // Runs a handler unless the program is ending.
  template <typename Handler>
  void Connect(QAbstractButton* button, Handler handler);

  Toolkit& toolkit_;
  SettingsStore& store_;
  ComConfig comConfig_;
  RunState state_;
  InstrumentLink link_;
  Runner runner_;

  std::map<Control, QAbstractButton*> controls_;
  QLineEdit* txtTextFile_ = nullptr;
  EntryPane* txtCommands_ = nullptr;
  EntryPane* txtError_ = nullptr;
};

}  // namespace corvload
