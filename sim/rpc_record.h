#pragma once
// ONC RPC record marking over TCP (RFC 5531, section 11): a record is one or more fragments,
// each with a four-byte header (the last-fragment bit and a 31-bit length). The reader takes
// whatever bytes arrived and gives back whole records; it never holds more than one record
// of at most `largest` bytes and what came after it, and says when a record would be larger.
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace corvload::sim {

class RecordReader {
 public:
  explicit RecordReader(qsizetype largest) : largest_(largest) {}

  // Bytes after a refusal are not kept.
  void Feed(QByteArrayView bytes) {
    if (!refused_) input_.append(bytes.data(), bytes.size());
  }
  // The next whole record, if one has arrived.
  std::optional<QByteArray> Next();
  // A fragment would make its record larger than the limit: the connection is of no use.
  bool Refused() const { return refused_; }
  // Part of a record (or of a fragment header) has arrived, but not its end.
  bool Partial() const { return !input_.isEmpty() || !record_.isEmpty() || fragmentLeft_ > 0; }
  // Bytes held: what arrived but was not yet given back.
  qsizetype Held() const { return input_.size() + record_.size(); }

 private:
  qsizetype largest_;
  QByteArray input_;   // bytes not yet taken into a record
  QByteArray record_;  // the record so far
  qsizetype fragmentLeft_ = 0;
  bool lastFragment_ = false;
  bool inFragment_ = false;
  bool refused_ = false;
};

// One record of one fragment, ready to send.
QByteArray FrameRecord(QByteArrayView record);

}  // namespace corvload::sim
