#include "fuzz/fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace corvload::fuzz {

namespace {

// Made once and never destroyed, so that the removal at exit still finds it.
const QString& ScratchPath() {
  static const QString* const path = [] {
    const auto* p = new QString(QDir::temp().filePath(
        QStringLiteral("corvload-fuzz-%1").arg(QCoreApplication::applicationPid())));
    std::atexit([] { QFile::remove(ScratchPath()); });
    return p;
  }();
  return *path;
}

}  // namespace

QString ScratchFile(const QByteArray& bytes) {
  QFile file(ScratchPath());
  Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the scratch file opens");
  Require(file.write(bytes) == bytes.size(), "the scratch file is written");
  return file.fileName();
}

}  // namespace corvload::fuzz
