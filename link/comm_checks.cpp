/*
 * Turns the address and timeout texts into numbers, or into the sentence that says why not. Both
 * value functions share one strict digit reader and add their own range; the problem functions ask
 * the value functions, so a text gets a reason exactly when it gives no number.
 */
#include "link/comm_checks.h"

#include <algorithm>

namespace corvload {

namespace {

// Digits only once the blanks around are gone: no sign, no point, no exponent, no blank inside.
std::optional<qulonglong> WholeNumber(const QString& text) {
  const QString digits = text.trimmed();
  if (digits.isEmpty()) return std::nullopt;
  if (!std::all_of(digits.cbegin(), digits.cend(),
                   [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
    return std::nullopt;
  }
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok);
  // Twenty-five nines pass the digit test but overflow 64 bits. The conversion then returns 0,
  // which would pass for an address if ok were not looked at.
  if (!ok) return std::nullopt;
  return value;
}

QString Problem(const QString& what, const QString& text, const QString& range) {
  return what + " \"" + text + "\" is not " + range;
}

}  // namespace

std::optional<int> GpibAddressValue(const QString& text) {
  const std::optional<qulonglong> value = WholeNumber(text);
  if (!value || *value > static_cast<qulonglong>(kMaxGpibAddress)) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<std::int32_t> TimeoutMsValue(const QString& text) {
  const std::optional<qulonglong> value = WholeNumber(text);
  // Compared in 64 bits before the narrowing cast, so 4294967297 is refused instead of becoming 1.
  if (!value || *value < 1 || *value > static_cast<qulonglong>(kMaxTimeoutMs)) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

QString GpibAddressRange() {
  return QStringLiteral("a whole number from 0 to %1").arg(kMaxGpibAddress);
}

QString TimeoutRange() {
  return QStringLiteral("a whole number of milliseconds from 1 to %1").arg(kMaxTimeoutMs);
}

QString GpibAddressProblem(const QString& text) {
  return GpibAddressValue(text)
             ? QString()
             : Problem(QStringLiteral("the GPIB address"), text, GpibAddressRange());
}

QString TimeoutProblem(const QString& text) {
  return TimeoutMsValue(text) ? QString()
                              : Problem(QStringLiteral("the timeout"), text, TimeoutRange());
}

}  // namespace corvload
