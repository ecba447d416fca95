#include "ui/qt_toolkit.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <thread>

#include "runner/failure_text.h"

namespace corvload {

namespace {

// A message box that never grows off the screen. When its text would make it taller than the
// screen, it keeps the first line as its text and shows the rest in a scrolling area under it,
// so that its OK button stays on the screen. A text that fits is shown as by any message box.
class MessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box to its text
    if (!scrolling_ && !FitsOnScreen()) ScrollTheRest();
  }

 private:
  QRect Available() const { return screen()->availableGeometry(); }

  // Room is left for the title bar, which the window system may not have added yet.
  int FrameHeight() const {
    return std::max(frameGeometry().height(), height() + fontMetrics().height() * 3);
  }

  bool FitsOnScreen() const { return FrameHeight() <= Available().height(); }

  void ScrollTheRest() {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (grid == nullptr || label == nullptr) return;  // built otherwise: the box stays as it is
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);

    const QString whole = text();
    const qsizetype firstEnd = whole.indexOf(QStringLiteral("\r\n"));
    const QString first = firstEnd < 0 ? QString() : whole.left(firstEnd);
    QString rest = firstEnd < 0 ? whole : whole.mid(firstEnd + 2);
    rest.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');

    auto* area = new QPlainTextEdit(this);
    area->setObjectName(QStringLiteral("restOfText"));
    area->setReadOnly(true);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    area->setPlainText(rest);
    const QRect available = Available();
    const QFontMetrics metrics = area->fontMetrics();
    int widest = 0;
    for (const QString& line : rest.split('\n')) {
      widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int chrome =
        2 * (area->frameWidth() + static_cast<int>(area->document()->documentMargin()));
    const int scrollBar = area->verticalScrollBar()->sizeHint().width();
    area->setMinimumWidth(std::min(widest + chrome + scrollBar, available.width() * 2 / 3));
    const int lines = static_cast<int>(rest.count('\n')) + 1;
    area->setFixedHeight(
        std::min(lines * metrics.lineSpacing() + chrome + scrollBar, available.height() / 2));
    grid->addWidget(area, row + 1, column, 1, columnSpan);
    area->show();  // a child added to a shown window is hidden until shown

    // The window system's readers take a box's text from its label, as with any other box.
    label->setAccessibleName(whole);
    scrolling_ = true;
    setText(first);  // sizes the box again, now with the area
    // Placed while it was taller, it is placed again as a dialog is, over its owner.
    adjustPosition(parentWidget());
  }

  bool scrolling_ = false;
};

}  // namespace

void QtToolkit::ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) {
  ShowBox(text, title, icon, QString());
}

void QtToolkit::ShowFailureBox(const QString& text, const QString& title, BoxIcon icon,
                               const FailureCause& failure) {
  ShowBox(text, title, icon, CauseDetails(failure));
}

void QtToolkit::ShowBox(const QString& text, const QString& title, BoxIcon icon,
                        const QString& details) {
  const QMessageBox::Icon qtIcon = icon == BoxIcon::Critical      ? QMessageBox::Critical
                                   : icon == BoxIcon::Exclamation ? QMessageBox::Warning
                                                                  : QMessageBox::NoIcon;
  MessageBox box(qtIcon, title.isEmpty() ? QStringLiteral("Corvload") : title, text,
                 QMessageBox::Ok, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  // Folded away under "Show Details…", so the box reads as it always did.
  if (!details.isEmpty()) box.setDetailedText(details);
  box.exec();
}

void QtToolkit::Beep() { QApplication::beep(); }

void QtToolkit::ProcessEvents() {
  if (!ending_) QCoreApplication::processEvents();
}

void QtToolkit::Pause(std::chrono::nanoseconds duration) {
  // sleep_for measures on the steady clock; loop in case it wakes early.
  const auto until = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < until;
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(until - now);
  }
}

QString QtToolkit::QtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    entries << (description.contains('(' + patterns + ')') ? description
                                                           : description + " (" + patterns + ')');
  }
  return entries.join(";;");
}

QString QtToolkit::OpenFileDialog(const QString& initialFolder, const QString& filter) {
  constexpr qsizetype kRecentFolders = 10;
  QFileDialog dialog(nullptr, QString(), initialFolder, QtFilter(filter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setHistory(recentFolders_);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().constFirst();
  const QString folder = QFileInfo(chosen).absolutePath();
  // Oldest first, as the dialog keeps its own history.
  recentFolders_.removeAll(folder);
  recentFolders_.append(folder);
  if (recentFolders_.size() > kRecentFolders) recentFolders_.removeFirst();
  return chosen;
}

QString QtToolkit::SaveFileDialog(const QString& initialPath, const QStringList& filters,
                                  QString* chosenFilter) {
  return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), initialPath,
                                      filters.join(QStringLiteral(";;")), chosenFilter);
}

void QtToolkit::CopyToClipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

QString QtToolkit::ProgramFolder() { return QCoreApplication::applicationDirPath(); }

void QtToolkit::EndProgram() {
  if (ending_) return;
  ending_ = true;
  // From here on no handler may run: input still queued is dropped, and the event loop ends
  // as soon as the handler that asked returns to it.
  QCoreApplication::instance()->installEventFilter(this);
  QCoreApplication::exit(0);
}

bool QtToolkit::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Close:
      return true;
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace corvload
