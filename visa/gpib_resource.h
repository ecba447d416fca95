#pragma once
#include "visa/visa.h"

namespace corvload {

// The primary address of "GPIB[0]::N::INSTR" (any case), the only resources the backends of
// board 0 open. VI_ERROR_INV_RSRC_NAME for another form or an address above 30, and
// VI_ERROR_RSRC_NFOUND for a board other than 0.
ViStatus ParseGpibInstrument(const char* rsrcName, int* address);

}  // namespace corvload
