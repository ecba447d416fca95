#include "common/regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "common/unique_fd.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace corvload {

namespace {

std::nullopt_t Fail(QString* error, const QString& reason) {
  if (error) *error = reason;
  return std::nullopt;
}

QString TooLarge(qint64 size, qint64 maxSize) {
  const QString limit = maxSize % (1024 * 1024) == 0
                            ? QString::number(maxSize / (1024 * 1024)) + " MiB"
                            : QString::number(maxSize) + " bytes";
  return "larger than " + limit + " (" + QString::number(size) + " bytes)";
}

// What stands at the path when it is not a regular file.
QString NotRegular(const QFileInfo& info) {
  if (info.isDir()) return QStringLiteral("a directory, not a file");
#ifdef Q_OS_UNIX
  struct stat status {};
  if (::stat(QFile::encodeName(info.filePath()).constData(), &status) == 0) {
    if (S_ISFIFO(status.st_mode)) return QStringLiteral("a named pipe, not a regular file");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
      return QStringLiteral("a device, not a regular file");
    }
    if (S_ISSOCK(status.st_mode)) return QStringLiteral("a socket, not a regular file");
  }
#endif
  return QStringLiteral("not a regular file");
}

#ifdef Q_OS_UNIX
// Opens the file without waiting for a writer, so that a named pipe put in place of the file
// after the check cannot hold the program, and checks what was opened rather than the name.
bool OpenRegular(QFile& file, const QString& path, qint64* size, QString* error) {
  UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsValid()) {
    if (error) {
      *error = errno == EACCES || errno == EPERM ? QStringLiteral("permission denied")
               : errno == ENOENT                 ? QStringLiteral("not found")
                                                 : QString::fromLocal8Bit(std::strerror(errno));
    }
    return false;
  }
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    if (error) *error = QStringLiteral("not a regular file");
    return false;
  }
  if (!file.open(fd.Get(), QIODevice::ReadOnly | QIODevice::Unbuffered,
                 QFileDevice::AutoCloseHandle)) {
    if (error) *error = file.errorString();
    return false;
  }
  static_cast<void>(fd.Release());  // the file closes it now
  *size = status.st_size;
  return true;
}

// Whether the open file's size or modification time is no longer what it was when opened: a
// file rewritten while it was read can have given any mix of its old and new bytes.
bool ChangedSince(const QFile& file, const struct stat& before) {
  struct stat now {};
  if (::fstat(file.handle(), &now) != 0) return true;
  return now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}
#else
bool OpenRegular(QFile& file, const QString& path, qint64* size, QString* error) {
  file.setFileName(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    if (error) *error = file.errorString();
    return false;
  }
  *size = file.size();
  return true;
}
#endif

}  // namespace

std::optional<QByteArray> ReadRegularFile(const QString& path, QString* error, qint64 maxSize) {
  if (path.isEmpty()) return Fail(error, QStringLiteral("no file name"));
  // Checked before opening, so that no device is ever opened: opening one can have effects.
  const QFileInfo info(path);
  if (!info.exists()) return Fail(error, QStringLiteral("not found"));
  // isFile() follows links and is false for pipes, devices, sockets and folders.
  if (!info.isFile()) return Fail(error, NotRegular(info));
  if (info.size() > maxSize) return Fail(error, TooLarge(info.size(), maxSize));

  QFile file;
  qint64 size = 0;
  if (!OpenRegular(file, path, &size, error)) return std::nullopt;
  if (size > maxSize) return Fail(error, TooLarge(size, maxSize));
#ifdef Q_OS_UNIX
  struct stat before {};
  if (::fstat(file.handle(), &before) != 0) return Fail(error, QStringLiteral("no status"));
#endif

  // The file may grow while it is read: read to its end, but never more than one byte past
  // the limit, and make room as the bytes come instead of reserving the limit up front.
  const qint64 cap = maxSize + 1;
  QByteArray bytes(static_cast<qsizetype>(std::min(size + 1, cap)), Qt::Uninitialized);
  qint64 got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got == cap) break;
      bytes.resize(static_cast<qsizetype>(std::min(got * 2, cap)));
    }
    const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
    if (n < 0) return Fail(error, file.errorString());
    if (n == 0) break;
    got += n;
  }
  if (got > maxSize) return Fail(error, TooLarge(got, maxSize));
#ifdef Q_OS_UNIX
  if (got != before.st_size || ChangedSince(file, before)) {
    return Fail(error, QStringLiteral("changed while it was read"));
  }
#endif
  bytes.truncate(static_cast<qsizetype>(got));
  return bytes;
}

}  // namespace corvload
