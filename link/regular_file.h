#pragma once
// Reading a whole file that the operator chose: only a regular file, and only up to a limit,
// so that a pipe, a device or a huge file can neither hang nor exhaust the program.
#include <QByteArray>
#include <QString>
#include <optional>

namespace corvload {

inline constexpr qint64 kMaxReadableFileSize = 64 * 1024 * 1024;

// The file's bytes, or nothing with the reason in `error`.
std::optional<QByteArray> ReadRegularFile(const QString& path, QString* error,
                                          qint64 maxSize = kMaxReadableFileSize);

}  // namespace corvload
