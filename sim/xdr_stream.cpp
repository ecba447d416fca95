/*
 * Reads and writes big-endian words and length-prefixed, padded items one after another, the
 * reader moving its position only past bytes it has checked to be there.
 */
#include "sim/xdr_stream.h"

namespace corvload::sim {

namespace {

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
qsizetype Padded(qsizetype size) { return (size + 3) & ~qsizetype{3}; }

}  // namespace

bool XdrReader::U32(std::uint32_t* value) {
  if (Remaining() < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + position_);
  *value = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  position_ += 4;
  return true;
}

bool XdrReader::I32(std::int32_t* value) {
  std::uint32_t word = 0;
  if (!U32(&word)) return false;
  *value = static_cast<std::int32_t>(word);
  return true;
}

bool XdrReader::Bool(bool* value) {
  std::uint32_t word = 0;
  if (!U32(&word) || word > 1) return false;
  *value = word == 1;
  return true;
}

// A refused item has already lost its length word to the reader, so the caller must stop at the
// first failure.
bool XdrReader::Opaque(QByteArray* value, std::uint32_t longest) {
  std::uint32_t size = 0;
  if (!U32(&size) || size > longest) return false;
  const auto length = static_cast<qsizetype>(size);
  // The padding must be there too: a length of 5 needs 8 remaining bytes.
  if (Padded(length) > Remaining()) return false;
  *value = QByteArray(bytes_.data() + position_, length);
  position_ += Padded(length);
  return true;
}

XdrWriter& XdrWriter::U32(std::uint32_t value) {
  const char word[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                        static_cast<char>(value >> 8), static_cast<char>(value)};
  bytes_.append(word, 4);
  return *this;
}

XdrWriter& XdrWriter::Opaque(QByteArrayView value) {
  U32(static_cast<std::uint32_t>(value.size()));
  bytes_.append(value.data(), value.size());
  bytes_.append(Padded(value.size()) - value.size(), '\0');
  return *this;
}

}  // namespace corvload::sim
