#pragma once
// VISA statuses as the operator sees them: uppercase hexadecimal without prefix.
#include <QString>

#include "visa/visa.h"

namespace corvload {

// The 32-bit pattern's digits, without leading zeros.
inline QString StatusHexText(ViStatus status) {
  return QString::number(static_cast<std::uint32_t>(status), 16).toUpper();
}

// Always eight digits.
inline QString StatusHex8(ViStatus status) {
  return StatusHexText(status).rightJustified(8, QLatin1Char('0'));
}

}  // namespace corvload
