#pragma once
// What the fuzz targets share: a failed property aborts, which libFuzzer reports as a crash and
// keeps the input that caused it; inputs that are files are written to one scratch file.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvload::fuzz {

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)};
}

// A file of this process's own that holds `bytes`, for readers that take a path.
QString ScratchFile(const QByteArray& bytes);

}  // namespace corvload::fuzz
