#pragma once
// Where corvload-run's report goes: standard output, or a file named with --output. A file is
// written beside itself under a temporary name and renamed over the old report only once the
// whole report is written, so that an interrupted or failed run never leaves an empty or half
// report in place of the previous one. Every write is checked.
#include <QByteArray>
#include <QString>
#include <memory>

class QIODevice;
class QSaveFile;
class QFile;

namespace corvload {

// Whether `output` names the same file as `input` (also through a symbolic or hard link).
bool SameFile(const QString& input, const QString& output);

class ReportOutput {
 public:
  // Standard output (`out`) when `path` is empty.
  ReportOutput(QIODevice& out, const QString& path);
  ~ReportOutput();
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  // Makes sure the report can be written before the run: false, with the reason in `error`.
  // For a file this creates the temporary file beside it; the report itself is not touched.
  bool Prepare(QString* error);
  // Writes the whole report and puts it in place: false, with the reason, when any of it could
  // not be written (the previous report, if any, is then left as it was).
  bool Write(const QByteArray& report, QString* error);
  // What to call the output in a message.
  QString Name() const;

 private:
  QIODevice& out_;
  QString path_;
  // A regular file (or one still to be created) is replaced by rename; a device or pipe
  // named with --output is written directly.
  std::unique_ptr<QSaveFile> replaced_;
  std::unique_ptr<QFile> direct_;
};

}  // namespace corvload
