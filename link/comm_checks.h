#pragma once
// The values the GPIB address and the timeout may take, checked alike by the configuration
// dialog, by a session that opens with stored values, and by corvload-run's options.
#include <QString>
#include <cstdint>
#include <optional>

namespace corvload {

inline constexpr int kMaxGpibAddress = 30;
// The largest timeout that fits in the VISA attribute.
inline constexpr std::int32_t kMaxTimeoutMs = 2147483647;

// A whole number from 0 to 30, blanks around it allowed; nothing otherwise.
std::optional<int> GpibAddressValue(const QString& text);
// A whole number of milliseconds from 1 to 2147483647, blanks around it allowed.
std::optional<std::int32_t> TimeoutMsValue(const QString& text);

// "a whole number from 0 to 30"
QString GpibAddressRange();
// "a whole number of milliseconds from 1 to 2147483647"
QString TimeoutRange();

// Why the text is refused ("the GPIB address \"1O\" is not a whole number from 0 to 30"), or an
// empty text when it is accepted.
QString GpibAddressProblem(const QString& text);
QString TimeoutProblem(const QString& text);

}  // namespace corvload
