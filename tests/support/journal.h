#pragma once
// One ordered list of what happened, VISA calls, beeps and boxes alike, so a test can assert
// their exact interleaving.
#include <QString>
#include <QStringList>

#include "support/qt_printers.h"

namespace corvload::testing {

struct Journal {
  QStringList entries;
  void Add(const QString& entry) { entries << entry; }
  // Entries that start with the prefix, e.g. only the VISA calls ("vi") or only the boxes.
  QStringList Only(const QString& prefix) const;
};

}  // namespace corvload::testing
