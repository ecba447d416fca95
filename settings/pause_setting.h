#pragma once
// The pause before each line of an automatic run, which the operator sets in the Interface
// dialog and corvload-run takes with --pause: many instruments need none, because the error
// query after each line already waits for the line to be parsed.
#include <QString>
#include <optional>

namespace corvload {

inline constexpr int kDefaultPauseMs = 50;
inline constexpr int kMaxPauseMs = 10'000;

// A whole number of milliseconds from 0 to kMaxPauseMs, blanks around it allowed; nothing
// otherwise.
std::optional<int> PauseFromText(const QString& text);

}  // namespace corvload
