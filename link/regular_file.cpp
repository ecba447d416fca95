#include "link/regular_file.h"

#include <QFile>
#include <QFileInfo>

namespace corvload {

std::optional<QByteArray> ReadRegularFile(const QString& path, QString* error, qint64 maxSize) {
  auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return std::nullopt;
  };
  if (path.isEmpty()) return fail(QStringLiteral("no file name"));
  // Checked before opening: opening a named pipe for reading blocks until a writer comes.
  const QFileInfo info(path);
  if (!info.exists()) return fail(QStringLiteral("no such file"));
  // isFile() follows links and is false for pipes, devices, sockets and folders.
  if (!info.isFile()) return fail(QStringLiteral("not a regular file"));
  if (info.size() > maxSize) return fail(QStringLiteral("larger than the limit"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return fail(file.errorString());
  // The size may have changed since the check; read one byte past the limit to notice.
  QByteArray bytes = file.read(maxSize + 1);
  if (file.error() != QFileDevice::NoError) return fail(file.errorString());
  if (bytes.size() > maxSize) return fail(QStringLiteral("larger than the limit"));
  return bytes;
}

}  // namespace corvload
