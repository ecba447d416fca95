#pragma once
// The main window: the file box, the two panes, the run controls and the menus.
#include <QMainWindow>
#include <functional>
#include <map>
#include <optional>

#include "link/instrument_link.h"
#include "runner/run_window.h"
#include "runner/runner.h"
#include "settings/stored_settings.h"
#include "ui/frm_com_config.h"
#include "ui/last_report.h"
#include "ui/run_status.h"

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QMimeData;
class QRadioButton;

namespace corvload {

class EntryPane;
class SettingsStore;
class Toolkit;
class Visa;

// The interface the window's VISA stands for, for the status bar, the reports and About.
struct InterfaceInUse {
  QString choice;   // the interface string ("@sim", "@ivi" for the installed VISA)
  QString visa;     // what it loaded, or why it could not
  QString caption;  // what board GPIB0 is; empty for a VISA library
};

class frmMain : public QMainWindow, public RunWindow {
  Q_OBJECT
 public:
  // `interfaceName` is shown in the caption, in brackets, whenever the instrument is not
  // reached through the installed VISA, so that nobody mistakes a dry run for the real one.
  frmMain(Visa& visa, Toolkit& toolkit, SettingsStore& store,
          const QString& interfaceName = QString());
  ~frmMain() override;

  const RunState& State() const { return runner_.State(); }
  Runner& Runs() { return runner_; }
  const InstrumentLink& Link() const { return link_; }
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

  void SetInterfaceInUse(const InterfaceInUse& in);

  void Browse();
  // Takes a file as if Browsed (the file named on the command line, a file dropped).
  void ChooseFile(const QString& path);
  // What board GPIB0 is, for the details of the failure boxes.
  void SetInterfaceDetails(const InterfaceDetails& details) { link_.SetInterface(details); }
  void ExitProgram();
  void ShowConfiguration();
  void ShowInterface();
  void SaveReport();
  void CopyReport();
  void ShowAbout();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls(QWidget* client);
  void BuildMenus();
  void BuildStatusBar();
  void PlaceStatusLabel();
  // The one way a file becomes the script: Browse, a drop and the command line.
  void TakeFile(const QString& path);
  void BrowseStep(const std::function<void()>& action);
  // The one file a drop would give, or an empty text when the drop is refused.
  QString DroppedFile(const QMimeData* mime) const;
  void StartAutomaticRun();
  void EnableReportActions(bool enabled);
  // A run starts: the report actions go off and the report begins with the run's heading.
  void BeginReport();
  void RunEnded(const RunReport& report);
  void ShowIdleStatus();
  void ShowStatus(const QString& text);
  // After a press that may have moved a single-step run or closed a session left open.
  void AfterPress();
  EntryPane* PaneWidget(Pane pane) const;
  // Runs a handler unless the program is ending.
  template <typename Handler>
  void Connect(QAbstractButton* button, Handler handler);

  Toolkit& toolkit_;
  SettingsStore& store_;
  StoredSettings settings_;
  ComConfig comConfig_;
  InstrumentLink link_;
  BoxLog boxes_;
  Runner runner_;
  InterfaceInUse interface_;
  LastReport lastReport_;
  RunStatus runStatus_;
  ObserverFanOut observers_;
  // A failed write left the session open; the status bar says so until Stop closes it.
  bool writeFailureShown_ = false;
  // The run ended within the Step or Stop press being handled.
  bool runEndedByPress_ = false;
  // The status bar shows the resource and the file, to be redrawn when either changes.
  bool idleShown_ = false;
  // The pause before each line as last read from the store.
  std::optional<int> pauseMs_;

  std::map<Control, QAbstractButton*> controls_;
  QLineEdit* txtTextFile_ = nullptr;
  EntryPane* txtCommands_ = nullptr;
  EntryPane* txtError_ = nullptr;
  QLabel* lblStatus_ = nullptr;
  QAction* mnuSaveReport_ = nullptr;
  QAction* mnuCopyReport_ = nullptr;
};

}  // namespace corvload
