#pragma once
// GPIB instrument resource names of board 0, "GPIB0::N::INSTR": the one form this program
// opens, built and read here only.
#include <QByteArray>

#include "visa/visa.h"

namespace corvload {

// The primary address of "GPIB[0]::N::INSTR" (any case), the only resources the backends of
// board 0 open. VI_ERROR_INV_RSRC_NAME for another form or an address above 30, and
// VI_ERROR_RSRC_NFOUND for a board other than 0.
ViStatus ParseGpibInstrument(const char* rsrcName, int* address);

// "GPIB0::<address>::INSTR", the address spelt as given.
QByteArray GpibResourceName(const QByteArray& address);
QByteArray GpibResourceName(int address);

}  // namespace corvload
