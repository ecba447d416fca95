/*
 * Checks the tables that turn VXI-11 error codes and network failures into VISA statuses, and the
 * way back from a status to a code. The phase is part of the key: code 3 means resource not found
 * while a link is being opened, but no listeners once it is open.
 */
#include "backends/vxi11/vxi11_status.h"

#include <gtest/gtest.h>

namespace corvload::vxi11 {
namespace {

TEST(Vxi11Status, ErrorsAndFailuresBecomeTheStatusesTheOperatorKnows) {
  struct Case {
    long error;
    Phase phase;
    ViStatus status;
  };
  // Codes 11 and 15 give the same status in both phases, code 3 does not. The rows 99 and -1 hold
  // the rule that an unknown code, even a negative one, ends as an I/O error and never as success.
  for (const Case& c : {
           Case{0, Phase::Open, VI_SUCCESS},
           Case{15, Phase::Open, VI_ERROR_TMO},
           Case{15, Phase::Opening, VI_ERROR_TMO},
           Case{11, Phase::Opening, VI_ERROR_RSRC_LOCKED},
           Case{11, Phase::Open, VI_ERROR_RSRC_LOCKED},
           Case{3, Phase::Opening, VI_ERROR_RSRC_NFOUND},
           Case{3, Phase::Open, VI_ERROR_NLISTENERS},
           Case{4, Phase::Open, VI_ERROR_CONN_LOST},
           Case{9, Phase::Opening, VI_ERROR_RSRC_BUSY},
           Case{17, Phase::Open, VI_ERROR_IO},
           Case{99, Phase::Open, VI_ERROR_IO},  // not a VXI-11 code
           Case{-1, Phase::Opening, VI_ERROR_IO},
       }) {
    EXPECT_EQ(StatusForDeviceError(c.error, c.phase), c.status) << c.error;
  }
  struct NetCase {
    NetFailure failure;
    Phase phase;
    ViStatus status;
  };
  // While opening, a refused, unreachable or unregistered peer is simply not found, but a
  // connection lost after it was made stays a lost connection in both phases.
  for (const NetCase& c : {
           NetCase{NetFailure::Refused, Phase::Opening, VI_ERROR_RSRC_NFOUND},
           NetCase{NetFailure::Unreachable, Phase::Opening, VI_ERROR_RSRC_NFOUND},
           NetCase{NetFailure::NoService, Phase::Opening, VI_ERROR_RSRC_NFOUND},
           NetCase{NetFailure::TimedOut, Phase::Open, VI_ERROR_TMO},
           NetCase{NetFailure::Lost, Phase::Open, VI_ERROR_CONN_LOST},
           NetCase{NetFailure::Lost, Phase::Opening, VI_ERROR_CONN_LOST},
           NetCase{NetFailure::Garbled, Phase::Open, VI_ERROR_IO},
       }) {
    EXPECT_EQ(StatusForNetFailure(c.failure, c.phase), c.status) << static_cast<int>(c.failure);
  }
}

// The simulator's gateway turns its bus's statuses into error codes with the same table, so a
// client that reads them back gets what the bus said.
TEST(Vxi11Status, TheGatewaysCodesReadBackAsTheBusStatus) {
  // A status belongs in this list only if its code leads back to it alone. VI_ERROR_SYSTEM_ERROR
  // does not: it becomes 17, which reads back as VI_ERROR_IO.
  for (ViStatus status :
       {VI_SUCCESS, VI_ERROR_TMO, VI_ERROR_NLISTENERS, VI_ERROR_RSRC_LOCKED, VI_ERROR_INV_PARAMETER,
        VI_ERROR_NSUP_OPER, VI_ERROR_ABORT, VI_ERROR_IO, VI_ERROR_CONN_LOST, VI_ERROR_ALLOC}) {
    EXPECT_EQ(StatusForDeviceError(DeviceErrorForStatus(status, Phase::Open), Phase::Open), status)
        << std::hex << status;
  }
  // The opening phase has its own list, because code 3 reads back here as VI_ERROR_RSRC_NFOUND and
  // not as VI_ERROR_NLISTENERS.
  for (ViStatus status : {VI_SUCCESS, VI_ERROR_RSRC_NFOUND, VI_ERROR_INV_RSRC_NAME,
                          VI_ERROR_RSRC_LOCKED, VI_ERROR_TMO, VI_ERROR_RSRC_BUSY}) {
    EXPECT_EQ(StatusForDeviceError(DeviceErrorForStatus(status, Phase::Opening), Phase::Opening),
              status)
        << std::hex << status;
  }
  // A status with no row of its own is an I/O error, not "no error".
  EXPECT_EQ(DeviceErrorForStatus(VI_ERROR_SYSTEM_ERROR, Phase::Open), 17);
}

}  // namespace
}  // namespace corvload::vxi11
