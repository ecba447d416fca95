#pragma once
// Reading a whole file that the operator chose: only a regular file, and only up to a limit,
// so that a pipe, a device or a huge file can neither hang nor exhaust the program.
#include <QByteArray>
#include <QString>
#include <optional>

namespace corvload {

inline constexpr qint64 kMaxReadableFileSize = 64 * 1024 * 1024;

// The file's bytes, or nothing with the reason in `error`, in the operator's words: "not found",
// "permission denied", "a directory, not a file", "a named pipe, not a regular file", "a device,
// not a regular file", "larger than 64 MiB (N bytes)".
std::optional<QByteArray> ReadRegularFile(const QString& path, QString* error,
                                          qint64 maxSize = kMaxReadableFileSize);

}  // namespace corvload
