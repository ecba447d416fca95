#pragma once
// A text of exactly N bytes, as the reply and status buffers are; the library fills it in place.
#include <QByteArray>
#include <algorithm>
#include <array>
#include <cstddef>

namespace corvload {

template <std::size_t N>
class FixedText {
 public:
  FixedText() { bytes_.fill('\0'); }

  void FillBlanks() { bytes_.fill(' '); }

  unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }
  char* chars() { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }

  QByteArray Bytes() const { return QByteArray(bytes_.data(), static_cast<qsizetype>(N)); }
  QByteArray Left(std::size_t n) const {
    return QByteArray(bytes_.data(), static_cast<qsizetype>(std::min(n, N)));
  }
  // The text before the first NUL.
  QByteArray UntilNul() const {
    const auto end = std::find(bytes_.begin(), bytes_.end(), '\0');
    return QByteArray(bytes_.data(), static_cast<qsizetype>(end - bytes_.begin()));
  }

 private:
  std::array<char, N> bytes_{};
};

}  // namespace corvload
