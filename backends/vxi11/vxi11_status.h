#pragma once
// How VXI-11 errors and network failures become VISA statuses, so that the boxes and the
// status reference the operator knows apply to gateways and LXI instruments too.
#include <span>

#include "visa/visa.h"

namespace corvload::vxi11 {

// What went wrong below the VXI-11 layer.
enum class NetFailure {
  None,
  Refused,          // nothing listens on the port (the gateway or the port mapper is down)
  Unreachable,      // the host cannot be reached, for a reason not told apart below
  HostNotFound,     // the host name is not known
  NoRoute,          // no route to the host or its network
  ConnectTimedOut,  // no answer to the connection within the timeout
  NoService,        // the host answers but serves no VXI-11 core channel there
  TimedOut,         // a call got no reply within its timeout
  Lost,             // the connection broke
  Garbled,          // the reply could not be understood
};

// When it happened: while the session was being opened (create_link and what leads to it),
// or on a link that was open.
enum class Phase { Opening, Open };

struct DeviceErrorRow {
  long error;
  const char* meaning;
  ViStatus opening;
  ViStatus open;
};

struct NetFailureRow {
  NetFailure failure;
  const char* meaning;
  ViStatus opening;
  ViStatus open;
};

std::span<const DeviceErrorRow> DeviceErrorTable();
std::span<const NetFailureRow> NetFailureTable();

// Error codes no table row names are I/O errors.
ViStatus StatusForDeviceError(long error, Phase phase);
ViStatus StatusForNetFailure(NetFailure failure, Phase phase);

// The VXI-11 error code the simulator's gateway answers for a status of the bus it serves.
long DeviceErrorForStatus(ViStatus status, Phase phase);

}  // namespace corvload::vxi11
