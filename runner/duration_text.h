#pragma once
// How long a run took or has left, as the window's status bar and corvload-run's progress line
// both show it.
#include <QString>
#include <chrono>

namespace corvload {

// m:ss, or h:mm:ss from an hour on.
QString DurationText(std::chrono::milliseconds time);

}  // namespace corvload
