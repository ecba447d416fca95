#include <QApplication>
#include <QFont>
#include <QIcon>
#include <cstdio>

#include "link/visa_backend.h"
#include "settings/settings_store.h"
#include "ui/frm_main.h"
#include "ui/qt_toolkit.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvload");
  QApplication::setOrganizationName("Corvload");
  QApplication::setApplicationVersion("1.00");
  QApplication::setWindowIcon(QIcon(":/corvload.png"));
  // The layout uses "MS Sans Serif"; where it is missing a common sans-serif face
  // takes its place at the same sizes.
  QFont::insertSubstitutions("MS Sans Serif",
                             {"Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans", "Arial"});

  corvload::VisaBackend backend = corvload::MakeVisaBackendFromEnvironment();
  std::fprintf(stderr, "Corvload: VISA: %s\n", qPrintable(backend.description));
  corvload::QtToolkit toolkit;
  corvload::SettingsStore store = corvload::SettingsStore::ForCurrentUser();
  corvload::frmMain window(*backend.visa, toolkit, store,
                           backend.simulated ? backend.description : QString());
  window.show();
  return QApplication::exec();
}
