#pragma once
// The program-message parser of a simulated instrument: it reads a message (its terminator
// removed) unit by unit, as IEEE 488.2 describes it: a header, then data of the kinds the
// standard names, units separated by semicolons. Quoted strings and block data may hold any byte.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "instruments/scpi_errors.h"

namespace corvload::scpi {

// One element of a program message's data, as IEEE 488.2 classes them.
struct Datum {
  enum class Type { kCharacter, kDecimal, kNonDecimal, kString, kBlock, kExpression };
  Type type = Type::kCharacter;
  QByteArray text;    // character data in upper case, or a string's content
  QByteArray suffix;  // the suffix of decimal data, in upper case
  double value = 0;
};

// Reads one program message unit by unit; the message must outlive the parser.
class MessageParser {
 public:
  explicit MessageParser(const QByteArray& message) : m_(message) {}

  bool AtEnd() const { return pos_ >= m_.size(); }
  bool AtUnitEnd() const { return AtEnd() || m_[pos_] == ';'; }
  void SkipWhitespace();
  void Advance() { ++pos_; }

  QByteArray ReadHeader();

  // Reads the data after a header: how many there are, the first `keep` of them, and, when
  // asked, their text as written. Keeping and converting only what a header can take bounds the
  // time and memory a long line needs.
  std::optional<Fault> ReadData(std::size_t keep, std::vector<Datum>* data, std::size_t* count,
                                QByteArray* written);

  // After a malformed unit: on to the next semicolon that is not inside quotes.
  void SkipRestOfUnit();

 private:
  std::optional<Fault> ReadDatum(Datum* datum);
  template <typename Predicate>
  qsizetype SkipWhile(Predicate accept);
  template <typename Predicate>
  QByteArray ReadWhile(Predicate accept);
  std::optional<Fault> ReadString(Datum* datum);
  std::optional<Fault> ReadDecimal(Datum* datum);

  // Non-decimal numbers (#H, #Q, #B) and arbitrary blocks (#0 to the end, #<n><length>).
  std::optional<Fault> ReadHash(Datum* datum);
  std::optional<Fault> ReadExpression(Datum* datum);
  qsizetype Skip(qsizetype p) const;

  const QByteArray& m_;
  qsizetype pos_ = 0;
  bool convert_ = true;  // whether the datum being read is kept, so needs its value
};

// Whether a header as written is one: a common command (*IDN) or mnemonics joined by colons,
// with or without a leading colon and a query mark.
bool IsHeaderSyntax(const QString& spelled);

// Whether a program message asks for an answer: one of its units has a header ending in "?"
// (read as the instrument reads it, so quoted strings and block data do not count).
bool IsQueryMessage(const QByteArray& message);

}  // namespace corvload::scpi
