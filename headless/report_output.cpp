#include "headless/report_output.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace corvload {

bool SameFile(const QString& input, const QString& output) {
#ifdef Q_OS_UNIX
  struct stat a {};
  struct stat b {};
  if (::stat(QFile::encodeName(input).constData(), &a) != 0 ||
      ::stat(QFile::encodeName(output).constData(), &b) != 0) {
    return false;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#else
  const QFileInfo in(input);
  const QFileInfo out(output);
  return in.exists() && out.exists() && in.canonicalFilePath() == out.canonicalFilePath();
#endif
}

ReportOutput::ReportOutput(QIODevice& out, const QString& path) : out_(out), path_(path) {}

ReportOutput::~ReportOutput() = default;

QString ReportOutput::Name() const {
  return path_.isEmpty() ? QStringLiteral("standard output") : path_;
}

bool ReportOutput::Prepare(QString* error) {
  if (path_.isEmpty()) return true;
  const QFileInfo info(path_);
  const QString absolute = info.absoluteFilePath();
  // /dev/null, /dev/stdout or a named pipe: there is nothing to rename over. /dev/stdout leads to
  // a regular file when the shell redirected it; that file stays the shell's, and is written.
  if ((info.exists() && !info.isFile()) || absolute.startsWith(QLatin1String("/dev/")) ||
      absolute.startsWith(QLatin1String("/proc/"))) {
    direct_ = std::make_unique<QFile>(path_);
    if (direct_->open(QIODevice::WriteOnly)) return true;
    *error = direct_->errorString();
    return false;
  }
  replaced_ = std::make_unique<QSaveFile>(path_);
  if (replaced_->open(QIODevice::WriteOnly)) return true;
  *error = replaced_->errorString();
  return false;
}

bool ReportOutput::Write(const QByteArray& report, QString* error) {
  if (replaced_) {
    if (replaced_->write(report) == report.size() && replaced_->commit()) return true;
    *error = replaced_->errorString();
    replaced_->cancelWriting();
    return false;
  }
  QIODevice& device = direct_ ? *direct_ : out_;
  const bool written = device.write(report) == report.size();
  auto* file = qobject_cast<QFileDevice*>(&device);
  // A buffered file reports a full disk or a closed descriptor only when it is flushed.
  const bool flushed = file == nullptr || file->flush();
  if (written && flushed) return true;
  *error = device.errorString();
  return false;
}

}  // namespace corvload
