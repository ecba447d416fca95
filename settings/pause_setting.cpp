#include "settings/pause_setting.h"

#include <algorithm>

namespace corvload {

std::optional<int> PauseFromText(const QString& text) {
  const QString trimmed = text.trimmed();
  // Digits only: no sign, no exponent, no fraction that toInt would refuse or round.
  if (trimmed.isEmpty() || trimmed.size() > 5 ||
      !std::all_of(trimmed.begin(), trimmed.end(),
                   [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
    return std::nullopt;
  }
  const int value = trimmed.toInt();
  if (value > kMaxPauseMs) return std::nullopt;
  return value;
}

}  // namespace corvload
