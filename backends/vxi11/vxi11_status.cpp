/*
 * Translates numeric device errors and network failures into VISA statuses, and statuses back into
 * device errors. Two constant tables hold one row per error, with one status for a session being
 * opened and another for a link already open. Both forward lookups search a table by its key and
 * let the phase pick the column. The reverse lookup searches the same device table by status, so
 * changing a row, or the order of rows, affects both directions.
 */
#include "backends/vxi11/vxi11_status.h"

#include <algorithm>
#include <array>

#include "backends/vxi11/vxi11_wire.h"

namespace corvload::vxi11 {

namespace {

// Error codes of the VXI-11 core channel.
constexpr std::array kDeviceErrors{
    DeviceErrorRow{kNoError, "no error", VI_SUCCESS, VI_SUCCESS},
    DeviceErrorRow{kSyntaxError, "syntax error", VI_ERROR_INV_RSRC_NAME, VI_ERROR_IO},
    DeviceErrorRow{kDeviceNotAccessible, "device not accessible", VI_ERROR_RSRC_NFOUND,
                   VI_ERROR_NLISTENERS},
    DeviceErrorRow{kInvalidLink, "invalid link identifier", VI_ERROR_CONN_LOST, VI_ERROR_CONN_LOST},
    DeviceErrorRow{kParameterError, "parameter error", VI_ERROR_INV_RSRC_NAME,
                   VI_ERROR_INV_PARAMETER},
    DeviceErrorRow{kChannelNotEstablished, "channel not established", VI_ERROR_IO, VI_ERROR_IO},
    DeviceErrorRow{kOperationNotSupported, "operation not supported", VI_ERROR_NSUP_OPER,
                   VI_ERROR_NSUP_OPER},
    DeviceErrorRow{kOutOfResources, "out of resources", VI_ERROR_RSRC_BUSY, VI_ERROR_ALLOC},
    DeviceErrorRow{kDeviceLocked, "device locked by another link", VI_ERROR_RSRC_LOCKED,
                   VI_ERROR_RSRC_LOCKED},
    DeviceErrorRow{kNoLockHeld, "no lock held by this link", VI_ERROR_IO, VI_ERROR_IO},
    DeviceErrorRow{kIoTimeout, "I/O timeout", VI_ERROR_TMO, VI_ERROR_TMO},
    DeviceErrorRow{kIoError, "I/O error", VI_ERROR_IO, VI_ERROR_IO},
    DeviceErrorRow{kInvalidAddress, "invalid address", VI_ERROR_RSRC_NFOUND, VI_ERROR_IO},
    DeviceErrorRow{kAbort, "abort", VI_ERROR_ABORT, VI_ERROR_ABORT},
    DeviceErrorRow{kChannelAlreadyEstablished, "channel already established", VI_ERROR_IO,
                   VI_ERROR_IO},
};

// Failures to connect mean "resource not found" during opening but "connection lost" on an open
// link. Timeouts, broken connections and garbled replies read the same in both phases.
constexpr std::array kNetFailures{
    NetFailureRow{NetFailure::None, "none", VI_SUCCESS, VI_SUCCESS},
    NetFailureRow{NetFailure::Refused, "connection refused", VI_ERROR_RSRC_NFOUND,
                  VI_ERROR_CONN_LOST},
    NetFailureRow{NetFailure::Unreachable, "host unknown or unreachable", VI_ERROR_RSRC_NFOUND,
                  VI_ERROR_CONN_LOST},
    NetFailureRow{NetFailure::HostNotFound, "host not found", VI_ERROR_RSRC_NFOUND,
                  VI_ERROR_CONN_LOST},
    NetFailureRow{NetFailure::NoRoute, "no route to host", VI_ERROR_RSRC_NFOUND,
                  VI_ERROR_CONN_LOST},
    NetFailureRow{NetFailure::ConnectTimedOut, "timed out connecting", VI_ERROR_RSRC_NFOUND,
                  VI_ERROR_CONN_LOST},
    NetFailureRow{NetFailure::NoService, "no VXI-11 service there", VI_ERROR_RSRC_NFOUND,
                  VI_ERROR_NSUP_OPER},
    NetFailureRow{NetFailure::TimedOut, "no reply in time", VI_ERROR_TMO, VI_ERROR_TMO},
    NetFailureRow{NetFailure::Lost, "connection lost", VI_ERROR_CONN_LOST, VI_ERROR_CONN_LOST},
    NetFailureRow{NetFailure::Garbled, "reply not understood", VI_ERROR_IO, VI_ERROR_IO},
};

}  // namespace

// The span views a constant with static storage, so callers may keep it.
std::span<const DeviceErrorRow> DeviceErrorTable() { return kDeviceErrors; }
std::span<const NetFailureRow> NetFailureTable() { return kNetFailures; }

// Error 3, for example, gives VI_ERROR_RSRC_NFOUND while opening and VI_ERROR_NLISTENERS on an
// open link.
ViStatus StatusForDeviceError(long error, Phase phase) {
  const auto row = std::find_if(kDeviceErrors.begin(), kDeviceErrors.end(),
                                [error](const DeviceErrorRow& r) { return r.error == error; });
  // The code comes from the peer and may be any number, so a miss must be caught before the row is
  // dereferenced.
  if (row == kDeviceErrors.end()) return VI_ERROR_IO;
  return phase == Phase::Opening ? row->opening : row->open;
}

ViStatus StatusForNetFailure(NetFailure failure, Phase phase) {
  const auto row = std::find_if(kNetFailures.begin(), kNetFailures.end(),
                                [failure](const NetFailureRow& r) { return r.failure == failure; });
  // Reached only by a NetFailure value that has no row, such as one added to the enum alone.
  if (row == kNetFailures.end()) return VI_ERROR_IO;
  return phase == Phase::Opening ? row->opening : row->open;
}

long DeviceErrorForStatus(ViStatus status, Phase phase) {
  // Positive statuses are VISA completion codes, not errors, so they count as success too.
  if (status >= VI_SUCCESS) return 0;
  // Must come before the search: several rows share VI_ERROR_IO, and on an open link the first of
  // them is kSyntaxError.
  if (status == VI_ERROR_IO) return kIoError;
  // The row that maps back to the same status, so that a client using the table above sees
  // what the simulated bus said.
  for (const DeviceErrorRow& row : kDeviceErrors) {
    // The first match wins: VI_ERROR_RSRC_NFOUND while opening gives 3, not 21.
    if ((phase == Phase::Opening ? row.opening : row.open) == status) return row.error;
  }
  // No row holds this status, so it does not survive the round trip: the client turns kInvalidLink
  // into VI_ERROR_CONN_LOST.
  if (status == VI_ERROR_INV_OBJECT) return kInvalidLink;
  return kIoError;
}

}  // namespace corvload::vxi11
