/*
 * Turns a byte stream into whole RPC records and frames outgoing ones. Next keeps its place
 * between calls, so headers and fragments may arrive in pieces.
 */
#include "sim/rpc_record.h"

#include <cstdint>

namespace corvload::sim {

namespace {

constexpr std::uint32_t kLastFragment = 0x80000000u;

}  // namespace

// Gives back one record per call, so call it until it returns nothing. An empty last fragment can
// yield an empty record, which differs from no record.
std::optional<QByteArray> RecordReader::Next() {
  qsizetype used = 0;
  std::optional<QByteArray> whole;
  while (!refused_ && !whole) {
    if (!inFragment_) {
      if (input_.size() - used < 4) break;
      const auto* p = reinterpret_cast<const unsigned char*>(input_.constData() + used);
      const std::uint32_t header =
          std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
      used += 4;
      lastFragment_ = (header & kLastFragment) != 0;
      fragmentLeft_ = static_cast<qsizetype>(header & ~kLastFragment);
      // Checked before any fragment data is taken: with a limit of 100 and 60 bytes collected, a
      // fragment of 50 is refused because 40 remain.
      if (fragmentLeft_ > largest_ - record_.size()) {
        refused_ = true;
        break;
      }
      inFragment_ = true;
    }
    const qsizetype take = std::min(fragmentLeft_, input_.size() - used);
    record_.append(input_.constData() + used, take);
    used += take;
    fragmentLeft_ -= take;
    if (fragmentLeft_ > 0) break;
    inFragment_ = false;
    if (lastFragment_) whole = std::exchange(record_, {});
  }
  input_.remove(0, used);
  if (refused_) {
    input_.clear();
    record_.clear();
    fragmentLeft_ = 0;
    inFragment_ = false;
  }
  return whole;
}

// The record must be shorter than 2^31 bytes, as the top bit is the flag. Five bytes get the
// header 80 00 00 05.
QByteArray FrameRecord(QByteArrayView record) {
  const auto header = kLastFragment | static_cast<std::uint32_t>(record.size());
  QByteArray framed;
  framed.reserve(record.size() + 4);
  const char word[4] = {static_cast<char>(header >> 24), static_cast<char>(header >> 16),
                        static_cast<char>(header >> 8), static_cast<char>(header)};
  framed.append(word, 4);
  framed.append(record.data(), record.size());
  return framed;
}

}  // namespace corvload::sim
