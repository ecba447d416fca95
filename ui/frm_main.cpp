#include "ui/frm_main.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "reports/report_text.h"
#include "ui/entry_pane.h"
#include "ui/frm_interface.h"
#include "ui/toolkit.h"
#include "ui/twips.h"

// Resources compiled into a static library are registered by hand.
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace corvload {

namespace {

const char* const kCaption = "Corvane ver CRV-310B07";

QGroupBox* Frame(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* frame = new QGroupBox(caption, parent);
  frame->setObjectName(name);
  frame->setGeometry(geometry);
  return frame;
}

EntryPane* PaneBox(QGroupBox* frame, const char* name, QRect geometry) {
  auto* pane = new EntryPane(frame);
  pane->setObjectName(name);
  pane->setAccessibleName(frame->title());
  pane->setAccessibleDescription(name);
  pane->setGeometry(geometry);
  pane->setFocusPolicy(Qt::StrongFocus);
  return pane;
}

template <typename Button>
Button* RunButton(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                  const QFont& font) {
  auto* button = new Button(caption, parent);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  button->setGeometry(geometry);
  button->setFont(font);
  return button;
}

bool IsMenuShortcut(const QKeyEvent* key) {
  return key->modifiers() == Qt::ControlModifier &&
         (key->key() == Qt::Key_C || key->key() == Qt::Key_X);
}

}  // namespace

frmMain::frmMain(Visa& visa, Toolkit& toolkit, SettingsStore& store, const QString& interfaceName)
    : toolkit_(toolkit),
      store_(store),
      settings_(&store),
      comConfig_(settings_, toolkit),
      link_(visa),
      boxes_(toolkit),
      runner_(*this, boxes_, link_, [this] { return comConfig_.Texts(); }),
      interface_{QString(), QString(), interfaceName},
      lastReport_(boxes_, [this](const RunReport& report) { RunEnded(report); }),
      runStatus_([this] { return toolkit_.Now(); },
                 [this](const QString& text) { ShowStatus(text); }) {
  InitResources();
  // Read when the first automatic run starts, and again after the Interface dialog saved one.
  runner_.SetPause([this] {
    if (!pauseMs_) pauseMs_ = settings_.PauseMs();
    return std::chrono::milliseconds(*pauseMs_);
  });
  setObjectName("frmMain");
  setWindowTitle(interfaceName.isEmpty() ? QString(kCaption)
                                         : QString(kCaption) + " [" + interfaceName + "]");
  setFont(WindowFont(8.25));
  auto* client = new QWidget(this);
  client->setObjectName("client");
  client->setMinimumSize(TwipsSize(8370, 6540));
  setCentralWidget(client);
  BuildControls(client);
  BuildMenus();
  BuildStatusBar();
  observers_.Add(runStatus_);
  observers_.Add(lastReport_);
  setAcceptDrops(true);
  resize(TwipsSize(8370, 6540) +
         QSize(0, menuBar()->sizeHint().height() + statusBar()->sizeHint().height()));
  move(Twips(3810), Twips(2190));
  controls_.at(Control::cmdBrowse)->setFocus();
}

frmMain::~frmMain() = default;

void frmMain::BuildControls(QWidget* client) {
  QGroupBox* frame3 = Frame(client, "Frame3", "Memory Text File", TwipsRect(240, 600, 3495, 735));
  txtTextFile_ = new QLineEdit(frame3);
  txtTextFile_->setObjectName("txtTextFile");
  txtTextFile_->setAccessibleName("Memory Text File");
  txtTextFile_->setAccessibleDescription("txtTextFile");
  txtTextFile_->setGeometry(TwipsRect(120, 240, 3255, 315));
  txtTextFile_->setToolTip("Enter The Configuration Text File");
  txtTextFile_->setReadOnly(true);

  QGroupBox* frame2 = Frame(client, "Frame2", "Configuration", TwipsRect(3840, 600, 4455, 4815));
  txtCommands_ = PaneBox(frame2, "txtCommands", TwipsRect(120, 240, 4215, 4455));
  QGroupBox* frame1 = Frame(client, "Frame1", "Error Report", TwipsRect(240, 1440, 3495, 2415));
  txtError_ = PaneBox(frame1, "txtError", TwipsRect(120, 240, 3255, 2055));

  const QFont bold = WindowFont(8.25, true);
  const QFont option = WindowFont(9.75);
  auto* cmdReset =
      RunButton<QPushButton>(client, "cmdReset", "Reset", TwipsRect(1680, 5040, 1000, 375), bold);
  auto* cmdStop =
      RunButton<QPushButton>(client, "cmdStop", "Stop", TwipsRect(1680, 4560, 1000, 375), bold);
  auto* cmdStep =
      RunButton<QPushButton>(client, "cmdStep", "Step", TwipsRect(600, 5040, 1000, 375), bold);
  auto* optAutomatic = RunButton<QRadioButton>(client, "optAutomatic", "Automatic",
                                               TwipsRect(600, 3960, 1420, 255), option);
  auto* optSingleStep = RunButton<QRadioButton>(client, "optSingleStep", "Single Step",
                                                TwipsRect(600, 4200, 1420, 255), option);
  auto* cmdBrowse =
      RunButton<QPushButton>(client, "cmdBrowse", "Browse", TwipsRect(2760, 4560, 1000, 375), bold);
  auto* cmdExit =
      RunButton<QPushButton>(client, "cmdExit", "Exit", TwipsRect(2760, 5040, 1000, 375), bold);
  auto* cmdSend =
      RunButton<QPushButton>(client, "cmdSend", "Send", TwipsRect(600, 4560, 1000, 375), bold);

  auto* logo = new QLabel(client);
  logo->setObjectName("ImgLogo");
  logo->setPixmap(QPixmap(":/logo.bmp"));
  logo->setGeometry(TwipsRect(6840, 0, 1320, 330));
  auto* title = new QLabel("Corvane Configuration Program", client);
  title->setObjectName("lblTitle");
  title->setGeometry(TwipsRect(120, 0, 4575, 375));
  title->setFont(WindowFont(12, true));

  controls_ = {{Control::cmdBrowse, cmdBrowse},       {Control::cmdSend, cmdSend},
               {Control::cmdStep, cmdStep},           {Control::cmdStop, cmdStop},
               {Control::cmdReset, cmdReset},         {Control::cmdExit, cmdExit},
               {Control::optAutomatic, optAutomatic}, {Control::optSingleStep, optSingleStep}};
  for (Control c : {Control::cmdSend, Control::cmdStep, Control::cmdStop, Control::cmdReset,
                    Control::optAutomatic, Control::optSingleStep}) {
    controls_.at(c)->setEnabled(false);
  }

  // Tab order by the layout's tab index; frames and labels take no focus.
  QWidget* const order[] = {cmdBrowse, cmdExit,      cmdSend,     optSingleStep,
                            cmdStep,   optAutomatic, cmdStop,     cmdReset,
                            txtError_, txtCommands_, txtTextFile_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  for (QWidget* box : {static_cast<QWidget*>(txtTextFile_), static_cast<QWidget*>(txtCommands_),
                       static_cast<QWidget*>(txtError_)}) {
    box->installEventFilter(this);
  }

  Connect(cmdBrowse, [this] { Browse(); });
  Connect(cmdExit, [this] { ExitProgram(); });
  Connect(cmdSend, [this] { StartAutomaticRun(); });
  Connect(cmdStep, [this] {
    // The first press starts a run, whose report replaces the last one. The status bar keeps
    // to the next line between presses, so only the report follows the run.
    if (runner_.Phase() == RunPhase::Idle) {
      BeginReport();
      runner_.SetObserver(&lastReport_);
    }
    runEndedByPress_ = false;
    runner_.Step();
    AfterPress();
  });
  Connect(cmdStop, [this] {
    runEndedByPress_ = false;
    runner_.Stop();
    AfterPress();
  });
  Connect(cmdReset, [this] {
    runEndedByPress_ = false;
    runner_.Reset();
    AfterPress();
  });
  // Selection handlers run on an operator's change of selection; the program selects with the
  // signals blocked and runs the handler itself. A change the run refuses is taken back.
  connect(optAutomatic, &QRadioButton::toggled, this, [this](bool on) {
    if (!on || toolkit_.ProgramEnding()) return;
    if (!runner_.AutomaticSelected()) Select(Control::optSingleStep);
  });
  connect(optSingleStep, &QRadioButton::toggled, this, [this](bool on) {
    if (!on || toolkit_.ProgramEnding()) return;
    if (!runner_.SingleStepSelected()) Select(Control::optAutomatic);
  });
}

template <typename Handler>
void frmMain::Connect(QAbstractButton* button, Handler handler) {
  connect(button, &QAbstractButton::clicked, this, [this, handler] {
    if (!toolkit_.ProgramEnding()) handler();
  });
}

void frmMain::BuildMenus() {
  QMenu* mnuFile = menuBar()->addMenu("File");
  mnuFile->setObjectName("mnuFile");
  auto add = [this](QMenu* menu, const char* name, const QString& caption,
                    const QKeySequence& shortcut) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    addAction(action);  // shortcuts work while the menu is closed
    return action;
  };
  // These three never act.
  add(mnuFile, "mnuBrowse", "B&rowse", QKeySequence("Ctrl+B"))->setEnabled(false);
  add(mnuFile, "mnuSend", "Send", QKeySequence())->setEnabled(false);
  add(mnuFile, "mnuStep", "Step", QKeySequence())->setEnabled(false);
  QAction* mnuExit = add(mnuFile, "mnuExit", "E&xit", QKeySequence("Ctrl+X"));
  QMenu* mnuComConfig = menuBar()->addMenu("Communication");
  mnuComConfig->setObjectName("mnuComConfig");
  QAction* mnuConfiguration =
      add(mnuComConfig, "mnuConfiguration", "&Configuration", QKeySequence("Ctrl+C"));
  connect(mnuExit, &QAction::triggered, this, [this] {
    if (!toolkit_.ProgramEnding()) ExitProgram();
  });
  QAction* mnuInterface = add(mnuComConfig, "mnuInterface", "&Interface\u2026", QKeySequence());
  connect(mnuConfiguration, &QAction::triggered, this, [this] {
    if (!toolkit_.ProgramEnding()) ShowConfiguration();
  });
  connect(mnuInterface, &QAction::triggered, this, [this] {
    if (!toolkit_.ProgramEnding()) ShowInterface();
  });

  QMenu* mnuReport = menuBar()->addMenu("Report");
  mnuReport->setObjectName("mnuReport");
  mnuSaveReport_ = add(mnuReport, "mnuSaveReport", "&Save Report\u2026", QKeySequence());
  mnuCopyReport_ = add(mnuReport, "mnuCopyReport", "C&opy Report", QKeySequence());
  QMenu* mnuHelp = menuBar()->addMenu("Help");
  mnuHelp->setObjectName("mnuHelp");
  QAction* mnuAbout = add(mnuHelp, "mnuAbout", "&About", QKeySequence());
  const std::pair<QAction*, void (frmMain::*)()> handlers[] = {
      {mnuSaveReport_, &frmMain::SaveReport},
      {mnuCopyReport_, &frmMain::CopyReport},
      {mnuAbout, &frmMain::ShowAbout}};
  for (const auto& [action, handler] : handlers) {
    connect(action, &QAction::triggered, this, [this, handler = handler] {
      if (!toolkit_.ProgramEnding()) (this->*handler)();
    });
  }
  // Nothing to save until a run has ended.
  EnableReportActions(false);
}

void frmMain::EnableReportActions(bool enabled) {
  mnuSaveReport_->setEnabled(enabled);
  mnuCopyReport_->setEnabled(enabled);
}

void frmMain::BuildStatusBar() {
  lblStatus_ = new QLabel(statusBar());
  lblStatus_->setObjectName("lblStatus");
  // Its name on the accessibility bus is its text; the description tells what it is.
  lblStatus_->setAccessibleDescription("Status");
  lblStatus_->setTextFormat(Qt::PlainText);
  // Placed by hand at a fixed size rather than in the status bar's layout: a new text then
  // repaints the label and nothing else, where a label in a layout would lay out the status bar
  // again on every change of a run's position. A long path is cut at the window's edge.
  statusBar()->setSizeGripEnabled(false);
  statusBar()->installEventFilter(this);
  PlaceStatusLabel();
  ShowIdleStatus();
}

void frmMain::PlaceStatusLabel() {
  constexpr int kMargin = 3;
  lblStatus_->move(kMargin, 0);
  lblStatus_->setFixedSize(std::max(1, statusBar()->width() - 2 * kMargin),
                           std::max(statusBar()->height(), fontMetrics().height()));
}

void frmMain::SetInterfaceInUse(const InterfaceInUse& in) {
  interface_ = in;
  if (idleShown_) ShowIdleStatus();
}

void frmMain::ShowStatus(const QString& text) {
  idleShown_ = false;
  lblStatus_->setText(text);
}

void frmMain::ShowIdleStatus() {
  writeFailureShown_ = false;
  const QString where = interface_.caption.isEmpty() ? interface_.visa : interface_.caption;
  // The settings are read when they are first used (a run, Configuration), never at start-up;
  // the resource is shown from then on.
  QString text = comConfig_.TextsRead()
                     ? QString::fromLatin1(ResourceNameFor(comConfig_.Texts().address))
                     : "";
  if (!where.isEmpty()) text += (text.isEmpty() ? "" : " on ") + where;
  const QString& script = runner_.State().ScriptPath;
  if (!script.isEmpty()) text += QStringLiteral("   ") + script;
  ShowStatus(text);
  idleShown_ = true;
}

void frmMain::BeginReport() {
  EnableReportActions(false);
  RunReport heading;
  heading.file = runner_.State().ScriptPath;
  const CommTexts& texts = comConfig_.Texts();
  heading.resource = ResourceNameFor(texts.address);
  heading.interfaceChoice = interface_.choice;
  heading.visa = interface_.visa;
  // What the run uses, as corvload-run's report tells it.
  heading.timeoutMs = TimeoutValueFor(texts.timeout);
  if (!pauseMs_) pauseMs_ = settings_.PauseMs();
  heading.pauseMs = *pauseMs_;
  lastReport_.Begin(heading);
}

void frmMain::StartAutomaticRun() {
  if (runner_.Phase() != RunPhase::Idle) return;
  BeginReport();
  runner_.SetObserver(&observers_);
  runner_.Send();
}

void frmMain::RunEnded(const RunReport& report) {
  if (toolkit_.ProgramEnding()) return;
  EnableReportActions(true);
  const bool writeFailed = !report.lines.isEmpty() && link_.IsOpen() &&
                           std::any_of(report.lines.begin(), report.lines.end(), [](auto& line) {
                             return line.outcome == LineOutcome::WriteFailed;
                           });
  // The hint the run status showed stays until Stop closes the session.
  writeFailureShown_ = writeFailed;
  runEndedByPress_ = true;
  if (!writeFailed) ShowStatus(VerdictText(report));
}

void frmMain::AfterPress() {
  if (toolkit_.ProgramEnding() || runner_.RunOnStack()) return;
  if (runner_.StepRunActive()) {
    const RunState& state = runner_.State();
    ShowStatus(NextStepText(state.StepIndex + 1, state.LastLineIndex + 1));
  } else if (!writeFailureShown_) {
    // A Single Step run that this press ended keeps its outcome on show, as a Send does.
    if (!runEndedByPress_) ShowIdleStatus();
  } else if (!link_.IsOpen() && lastReport_.Report()) {
    // Stop closed the session the failed write left open: the run's outcome is final now.
    writeFailureShown_ = false;
    ShowStatus(VerdictText(*lastReport_.Report()));
  }
}

void frmMain::SaveReport() {
  if (!lastReport_.Report()) return;
  const RunReport& report = *lastReport_.Report();
  QStringList filters;
  for (const ReportFileType& type : ReportFileTypes()) filters << type.filter;
  const QFileInfo script(report.file);
  const QString initial =
      script.absoluteDir().filePath(script.completeBaseName() + QStringLiteral("-report.txt"));
  QString filter = filters.constFirst();
  const QString path = toolkit_.SaveFileDialog(initial, filters, &filter);
  if (path.isEmpty() || toolkit_.ProgramEnding()) return;
  QSaveFile file(path);
  const QByteArray bytes = ReportFileTypeFor(path, filter).write(report);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    toolkit_.Beep();
    toolkit_.ShowMessageBox("The report could not be saved to " + QDir::toNativeSeparators(path) +
                                ":\r\n" + file.errorString(),
                            "Save Report", BoxIcon::Critical);
  }
}

void frmMain::CopyReport() {
  if (lastReport_.Report()) {
    toolkit_.CopyToClipboard(QString::fromLocal8Bit(TextReport(*lastReport_.Report())));
  }
}

void frmMain::ShowAbout() {
  const QString in =
      interface_.caption.isEmpty() ? QStringLiteral("installed VISA") : interface_.caption;
  toolkit_.ShowMessageBox(
      "Corvload " + QCoreApplication::applicationVersion() +
          "\r\nSends instrument configuration scripts over GPIB.\r\n"
          "Licence: MIT (Expat). Copyright (c) 2026 The Corvload developers.\r\n\r\n"
          "Interface: " +
          (interface_.choice.isEmpty() ? in : interface_.choice + " (" + in + ")") +
          "\r\nVISA: " + interface_.visa,
      "About Corvload", BoxIcon::None);
}

void frmMain::Browse() {
  // Only while no run is on the stack or armed: a file chosen now would change the run's script.
  if (runner_.Phase() != RunPhase::Idle) return;
  QString chosen;
  BrowseStep([&] {
    QString folder = settings_.LastFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::currentPath();
    chosen = toolkit_.OpenFileDialog(folder, "Text Files (*.txt*)|*.txt*|All Files (*)|*|");
  });
  if (chosen.isEmpty()) return;
  TakeFile(chosen);
}

void frmMain::ChooseFile(const QString& path) { TakeFile(path); }

void frmMain::TakeFile(const QString& path) {
  if (runner_.Phase() != RunPhase::Idle) return;
  const QFileInfo chosen(path);
  const QString full = chosen.absoluteFilePath();
  BrowseStep([&] { txtTextFile_->setText(chosen.fileName()); });
  BrowseStep([&] { runner_.FileChosen(full); });
  BrowseStep([&] { settings_.SaveLastFolder(chosen.absolutePath()); });
  BrowseStep([&] { controls_.at(Control::cmdSend)->setFocus(); });
  ShowIdleStatus();
}

void frmMain::BrowseStep(const std::function<void()>& action) {
  // A step that fails is reported, and the steps after it are still tried.
  try {
    action();
  } catch (const std::exception& e) {
    toolkit_.Beep();
    toolkit_.ShowMessageBox(QString("Error during Browse sub, ") + e.what(), "Corvload",
                            BoxIcon::None);
  }
}

QString frmMain::DroppedFile(const QMimeData* mime) const {
  // Only while Browse could be pressed: a drop is a Browse without the dialog.
  if (mime == nullptr || !controls_.at(Control::cmdBrowse)->isEnabled() ||
      runner_.Phase() != RunPhase::Idle || toolkit_.ProgramEnding()) {
    return {};
  }
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return {};
  const QString path = urls.constFirst().toLocalFile();
  return QFileInfo(path).isFile() ? path : QString();
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedFile(event->mimeData()).isEmpty()) {
    event->ignore();
  } else {
    event->acceptProposedAction();
  }
}

void frmMain::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  TakeFile(path);
}

void frmMain::ExitProgram() {
  comConfig_.Unload();
  toolkit_.EndProgram();
}

void frmMain::ShowConfiguration() {
  comConfig_.ShowModal();
  // A new address shows at once; a run's outcome stays until the next press.
  if (idleShown_ && !toolkit_.ProgramEnding()) ShowIdleStatus();
}

void frmMain::ShowInterface() {
  // Identify opens a second session; not while a run holds or is opening one.
  if (runner_.Phase() != RunPhase::Idle || link_.IsOpen()) {
    toolkit_.Beep();
    toolkit_.ShowMessageBox("The interface can be changed when no run is in progress.", "Interface",
                            BoxIcon::Exclamation);
    return;
  }
  frmInterface dialog(
      store_, toolkit_, [this] { return comConfig_.Texts(); }, this);
  if (dialog.exec() == QDialog::Accepted && !toolkit_.ProgramEnding()) {
    pauseMs_.reset();
    // The window keeps the VISA it started with for its whole life; a change applies from the
    // next start.
    toolkit_.ShowMessageBox("The interface \"" + dialog.SavedInterface() +
                                "\" is used from the next start of Corvload.",
                            "Interface", BoxIcon::None);
  }
}

void frmMain::closeEvent(QCloseEvent* event) {
  event->accept();
  if (!toolkit_.ProgramEnding()) ExitProgram();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statusBar() && event->type() == QEvent::Resize) PlaceStatusLabel();
  // A text box would take Ctrl+C and Ctrl+X as copy and cut; here they belong to the menus.
  if (event->type() == QEvent::ShortcutOverride && IsMenuShortcut(static_cast<QKeyEvent*>(event))) {
    event->ignore();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void frmMain::SetEnabled(Control control, bool enabled) {
  controls_.at(control)->setEnabled(enabled);
}

bool frmMain::IsEnabled(Control control) const { return controls_.at(control)->isEnabled(); }

bool frmMain::IsSelected(Control option) const { return controls_.at(option)->isChecked(); }

void frmMain::Select(Control option) {
  QAbstractButton* button = controls_.at(option);
  const QSignalBlocker blocker(button);
  button->setChecked(true);
}

void frmMain::SetFocus(Control control) { controls_.at(control)->setFocus(); }

EntryPane* frmMain::PaneWidget(Pane pane) const {
  return pane == Pane::Commands ? txtCommands_ : txtError_;
}

void frmMain::PrependEntry(Pane pane, const QByteArray& entry) {
  // The pane ends each entry with a line feed: room for it, so a long entry is not copied again.
  PaneWidget(pane)->PrependEntry(DisplayText(entry, 1));
}

void frmMain::ReplaceNewestEntry(Pane pane, const QByteArray& entry) {
  PaneWidget(pane)->ReplaceNewestEntry(DisplayText(entry, 1));
}

void frmMain::ClearPane(Pane pane) { PaneWidget(pane)->Clear(); }

}  // namespace corvload
