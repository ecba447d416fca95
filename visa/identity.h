#pragma once
// Asking the instrument who it is, in a session of its own: the Interface dialog's Identify
// and corvload-run --identify.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "visa/backend_entry.h"
#include "visa/visa.h"

namespace corvload {

// What "*IDN?" gave: the answer without its line end, or which step failed and why.
struct Identity {
  bool ok = false;
  QString text;
};

// Opens `resource` through `visa`, sets the timeout, writes "*IDN?", reads the answer and closes
// the instrument session and the resource manager again, whichever step failed.
Identity AskIdentity(Visa& visa, const QByteArray& resource, ViUInt32 timeoutMs);

// Identify waits as long as a run would: the configured timeout, or this long when the
// configured text is not a usable timeout.
inline constexpr ViUInt32 kIdentifyFallbackTimeoutMs = 3000;

// The same through a backend made for the purpose: its error when it cannot be used at all,
// and the configured timeout or the fallback above.
Identity AskIdentity(const VisaBackend& backend, const QByteArray& resource,
                     std::optional<std::int32_t> configuredTimeoutMs);

}  // namespace corvload
