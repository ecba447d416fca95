#pragma once
// The SCPI errors a simulated instrument queues: an entry of its error queue, and the numbers
// and texts the standard gives the faults it reports.
#include <QByteArray>

namespace corvload {

struct ScpiError {
  int number = 0;
  QByteArray text;
  bool operator==(const ScpiError&) const = default;
};

namespace scpi {

struct Fault {
  int number;
  const char* text;
};

inline constexpr Fault kSyntaxError{-102, "Syntax error"};
inline constexpr Fault kInvalidSeparator{-103, "Invalid separator"};
inline constexpr Fault kDataTypeError{-104, "Data type error"};
inline constexpr Fault kParameterNotAllowed{-108, "Parameter not allowed"};
inline constexpr Fault kMissingParameter{-109, "Missing parameter"};
inline constexpr Fault kUndefinedHeader{-113, "Undefined header"};
inline constexpr Fault kInvalidSuffix{-131, "Invalid suffix"};
inline constexpr Fault kSuffixNotAllowed{-138, "Suffix not allowed"};
inline constexpr Fault kDataOutOfRange{-222, "Data out of range"};
inline constexpr Fault kIllegalParameterValue{-224, "Illegal parameter value"};
inline constexpr Fault kQueueOverflow{-350, "Queue overflow"};
inline constexpr Fault kQueryInterrupted{-410, "Query INTERRUPTED"};

}  // namespace scpi
}  // namespace corvload
