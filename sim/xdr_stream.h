#pragma once
// XDR (RFC 4506) as the gateway reads calls and writes replies: big-endian 32-bit words,
// variable-length items with a length word and padding to four bytes. Every variable-length
// item is read with a limit the caller gives, so a length word that lies costs nothing.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace corvload::sim {

class XdrReader {
 public:
  explicit XdrReader(QByteArrayView bytes) : bytes_(bytes) {}

  bool U32(std::uint32_t* value);
  bool I32(std::int32_t* value);
  bool Bool(bool* value);
  // At most `longest` bytes, and never more than the record holds.
  bool Opaque(QByteArray* value, std::uint32_t longest);
  qsizetype Remaining() const { return bytes_.size() - position_; }

 private:
  QByteArrayView bytes_;
  qsizetype position_ = 0;
};

class XdrWriter {
 public:
  XdrWriter& U32(std::uint32_t value);
  XdrWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
  XdrWriter& Opaque(QByteArrayView value);
  const QByteArray& Bytes() const { return bytes_; }

 private:
  QByteArray bytes_;
};

}  // namespace corvload::sim
