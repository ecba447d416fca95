#include "ui/qt_toolkit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <thread>

namespace corvload {

void QtToolkit::ShowMessageBox(const QString& text, const QString& title, BoxIcon icon) {
  const QMessageBox::Icon qtIcon = icon == BoxIcon::Critical      ? QMessageBox::Critical
                                   : icon == BoxIcon::Exclamation ? QMessageBox::Warning
                                                                  : QMessageBox::NoIcon;
  QMessageBox box(qtIcon, title.isEmpty() ? QStringLiteral("Corvload") : title, text,
                  QMessageBox::Ok, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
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
  return QFileDialog::getOpenFileName(nullptr, QString(), initialFolder, QtFilter(filter));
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
