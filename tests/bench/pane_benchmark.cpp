// How the cost of adding an entry to a pane grows as the pane fills: a full 511-line run, timed
// in slices, each entry followed by the event pass that paints it. The entry pane the window
// uses, painting every entry as it comes (in a run it paints at most five times a second), next
// to a plain-text box set up like the old panes, for comparison (--with-plain-text). Not a
// test: run it and read the numbers (offscreen, so without the accessibility bus).
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

#include "ui/entry_pane.h"

namespace {

constexpr int kLines = 511;
constexpr int kSlice = 73;  // seven slices of 73 lines
const QRect kGeometry(8, 16, 281, 297);

// Processor time, which other work on a busy machine does not inflate as it does the wall.
double CpuMicroseconds() { return static_cast<double>(std::clock()) * 1e6 / CLOCKS_PER_SEC; }

void Measure(const char* name, QWidget& pane, const std::function<void(const QString&)>& prepend,
             int length) {
  pane.setGeometry(kGeometry);
  pane.show();
  QCoreApplication::processEvents();
  const QString line = QString("SOURce:LIST:FREQuency ").leftJustified(length, u'1');
  std::printf("\n%s, entries of %d characters\n", name, length);
  std::printf("entries  microseconds per entry: wall, processor\n");
  QElapsedTimer timer;
  for (int first = 0; first < kLines; first += kSlice) {
    timer.start();
    const double cpu = CpuMicroseconds();
    for (int i = first; i < first + kSlice; ++i) {
      prepend(QString::number(i) + line);
      QCoreApplication::processEvents();
    }
    std::printf("%3d-%3d  %10.1f %10.1f\n", first + 1, first + kSlice,
                static_cast<double>(timer.nsecsElapsed()) / 1000.0 / kSlice,
                (CpuMicroseconds() - cpu) / kSlice);
  }
  pane.hide();
}

void MeasureOneHugeEntry(const char* name, QWidget& pane,
                         const std::function<void(QString)>& prepend) {
  pane.setGeometry(kGeometry);
  pane.show();
  QCoreApplication::processEvents();
  QString huge(50'000'000, u'7');
  QElapsedTimer timer;
  timer.start();
  prepend(std::move(huge));
  QCoreApplication::processEvents();
  std::printf("\n%s: one entry of 50 million characters, shown in %.3f s\n", name,
              static_cast<double>(timer.nsecsElapsed()) / 1e9);
  pane.hide();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool withOldPanes = argc > 1 && QByteArray(argv[1]) == "--with-plain-text";

  for (int length : {40, 4000}) {
    corvload::EntryPane pane;
    pane.SetRepaintInterval(std::chrono::milliseconds(0));
    Measure(
        "entry pane", pane, [&](const QString& s) { pane.PrependEntry(s); }, length);
    if (!withOldPanes) continue;
    QPlainTextEdit old;
    old.setReadOnly(true);
    old.setLineWrapMode(QPlainTextEdit::NoWrap);
    old.document()->setUndoRedoEnabled(false);
    Measure(
        "plain-text box", old,
        [&](const QString& s) {
          QTextCursor cursor(old.document());
          cursor.movePosition(QTextCursor::Start);
          cursor.insertText(s + '\n');
        },
        length);
  }
  corvload::EntryPane pane;
  MeasureOneHugeEntry("entry pane", pane, [&](QString s) { pane.PrependEntry(std::move(s)); });
  if (withOldPanes) std::printf("(the plain-text box is left out of the huge entry: minutes)\n");
  return 0;
}
