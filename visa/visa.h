#pragma once
// The part of the VISA C interface this program uses, as an abstract class so that the
// installed library, the simulated bus and test doubles can stand behind it.
#include <QString>
#include <cstdint>

namespace corvload {

using ViStatus = std::int32_t;
using ViSession = std::uint32_t;
using ViObject = std::uint32_t;
using ViAttr = std::uint32_t;
using ViAccessMode = std::uint32_t;
using ViUInt32 = std::uint32_t;
using ViUInt16 = std::uint16_t;
// Pointer-sized, as on 64-bit VISA implementations (32 bits wide on 32-bit ones).
using ViAttrState = std::uintptr_t;
using ViByte = unsigned char;

// Status values and constants of the VISA standard that this program meets.
inline constexpr ViStatus VI_SUCCESS = 0;
inline constexpr ViStatus VI_SUCCESS_MAX_CNT = 0x3FFF0006;
inline constexpr ViStatus VI_SUCCESS_TERM_CHAR = 0x3FFF0005;
inline constexpr ViStatus VI_WARN_NULL_OBJECT = 0x3FFF0082;
inline constexpr ViStatus VI_ERROR_SYSTEM_ERROR = static_cast<ViStatus>(0xBFFF0000u);
inline constexpr ViStatus VI_ERROR_INV_OBJECT = static_cast<ViStatus>(0xBFFF000Eu);
inline constexpr ViStatus VI_ERROR_RSRC_LOCKED = static_cast<ViStatus>(0xBFFF000Fu);
inline constexpr ViStatus VI_ERROR_RSRC_NFOUND = static_cast<ViStatus>(0xBFFF0011u);
inline constexpr ViStatus VI_ERROR_INV_RSRC_NAME = static_cast<ViStatus>(0xBFFF0012u);
inline constexpr ViStatus VI_ERROR_TMO = static_cast<ViStatus>(0xBFFF0015u);
inline constexpr ViStatus VI_ERROR_CLOSING_FAILED = static_cast<ViStatus>(0xBFFF0016u);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR = static_cast<ViStatus>(0xBFFF001Du);
inline constexpr ViStatus VI_ERROR_ABORT = static_cast<ViStatus>(0xBFFF0030u);
inline constexpr ViStatus VI_ERROR_IN_PROGRESS = static_cast<ViStatus>(0xBFFF0039u);
inline constexpr ViStatus VI_ERROR_INV_SETUP = static_cast<ViStatus>(0xBFFF003Au);
inline constexpr ViStatus VI_ERROR_ALLOC = static_cast<ViStatus>(0xBFFF003Cu);
inline constexpr ViStatus VI_ERROR_IO = static_cast<ViStatus>(0xBFFF003Eu);
inline constexpr ViStatus VI_ERROR_NSUP_MODE = static_cast<ViStatus>(0xBFFF0046u);
inline constexpr ViStatus VI_ERROR_NLISTENERS = static_cast<ViStatus>(0xBFFF005Fu);
inline constexpr ViStatus VI_ERROR_NCIC = static_cast<ViStatus>(0xBFFF0060u);
inline constexpr ViStatus VI_ERROR_NSYS_CNTLR = static_cast<ViStatus>(0xBFFF0061u);
inline constexpr ViStatus VI_ERROR_NSUP_OPER = static_cast<ViStatus>(0xBFFF0067u);
inline constexpr ViStatus VI_ERROR_RSRC_BUSY = static_cast<ViStatus>(0xBFFF0072u);
inline constexpr ViStatus VI_ERROR_INV_PARAMETER = static_cast<ViStatus>(0xBFFF0078u);
inline constexpr ViStatus VI_ERROR_INV_MODE = static_cast<ViStatus>(0xBFFF0091u);
inline constexpr ViStatus VI_ERROR_LIBRARY_NFOUND = static_cast<ViStatus>(0xBFFF009Eu);
inline constexpr ViStatus VI_ERROR_INTF_NUM_NCONFIG = static_cast<ViStatus>(0xBFFF00A5u);
inline constexpr ViStatus VI_ERROR_CONN_LOST = static_cast<ViStatus>(0xBFFF00A6u);

inline constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001Au;
inline constexpr ViAccessMode VI_NO_LOCK = 0;
inline constexpr ViUInt16 VI_GPIB_REN_DEASSERT_GTL = 2;
inline constexpr ViUInt16 VI_GPIB_REN_ADDRESS_GTL = 6;
inline constexpr ViUInt32 VI_TMO_INFINITE = 0xFFFFFFFFu;
// viStatusDesc writes at most this many bytes, the terminating NUL included.
inline constexpr int VI_FIND_BUFLEN = 256;

class Visa {
 public:
  virtual ~Visa() = default;
  virtual ViStatus viOpenDefaultRM(ViSession* vi) = 0;
  virtual ViStatus viOpen(ViSession sesn, const char* rsrcName, ViAccessMode mode,
                          ViUInt32 openTimeout, ViSession* vi) = 0;
  virtual ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) = 0;
  virtual ViStatus viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) = 0;
  virtual ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) = 0;
  virtual ViStatus viStatusDesc(ViObject vi, ViStatus status, char* desc) = 0;
  virtual ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) = 0;
  virtual ViStatus viClose(ViObject vi) = 0;

  // Why the last call that failed did, in the operator's words, when this VISA knows more than
  // its status says (a refused connection, a missing library); empty otherwise.
  virtual QString LastCause() const { return {}; }
};

}  // namespace corvload
