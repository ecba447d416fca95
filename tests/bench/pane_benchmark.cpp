// How the cost of adding an entry to a pane grows as the pane fills: a full 511-line run of
// long lines, timed in slices. Not a test: run it and read the numbers.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "link/comm_settings.h"
#include "settings/settings_store.h"
#include "support/fake_visa.h"
#include "support/recording_toolkit.h"
#include "ui/frm_main.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  corvload::testing::Journal journal;
  corvload::testing::FakeVisa visa(journal);
  corvload::testing::RecordingToolkit toolkit(journal);
  QTemporaryDir dir;
  corvload::SettingsStore store = corvload::SettingsStore::InFolder(dir.path());
  corvload::frmMain window(visa, toolkit, store);
  window.show();

  constexpr int kLines = 511;
  constexpr int kSlice = 73;  // seven slices of 73 lines
  const QByteArray line = "SOURce:LIST:FREQuency " + QByteArray(400, '1');
  QElapsedTimer timer;
  std::printf("entries  microseconds per entry (command pane + error pane)\n");
  for (int first = 0; first < kLines; first += kSlice) {
    timer.start();
    for (int i = first; i < first + kSlice; ++i) {
      window.PrependEntry(corvload::Pane::Commands, line + QByteArray::number(i));
      window.PrependEntry(corvload::Pane::Errors,
                          "Line #: " + QByteArray::number(i) + " Error: " + line.left(24));
      QCoreApplication::processEvents();
    }
    std::printf("%3d-%3d  %8.1f\n", first + 1, first + kSlice,
                static_cast<double>(timer.nsecsElapsed()) / 1000.0 / kSlice);
  }
  return 0;
}
