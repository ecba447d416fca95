#pragma once
// Reading a configuration file into its lines, before anything is sent.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace corvload {

enum class ScriptReadStatus { Read, Unreadable, TooManyLines, Interrupted };

struct ScriptText {
  ScriptReadStatus status = ScriptReadStatus::Unreadable;
  // The lines without their line ends; complete only when `status` is Read.
  QList<QByteArray> lines;
  // Why the file was refused, in the operator's words ("not found", "more than 511 lines (600
  // lines)", "not text: a NUL byte in line 3"); empty when it was read.
  QString problem;
};

// Reads the regular file at `path` (see ReadRegularFile) and splits it into lines. A line ends
// at CR, CR LF or a lone LF; a last line without a line end is a line, and a line end at the very
// end opens no further line. A UTF-8 byte-order mark is dropped; a UTF-16 one (either byte order)
// makes the file UTF-16 text, whose lines are given in UTF-8. Every other byte is kept as it is.
// A file without a line (empty, or a byte-order mark alone) is Unreadable: "no lines to send".
// A file of more than kMaxScriptLines lines is TooManyLines, found before any line is split off.
// A file that is not text is Unreadable: UTF-16 without its byte-order mark, or NUL bytes.
// `afterEachLine` (may be empty) runs once after each line is split off; when it returns false
// the reading stops with Interrupted.
ScriptText ReadScriptFile(const QString& path, const std::function<bool()>& afterEachLine);

}  // namespace corvload
