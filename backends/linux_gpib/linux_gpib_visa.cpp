#include "backends/linux_gpib/linux_gpib_visa.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>

#include "common/library_loading.h"
#include "visa/gpib_resource.h"
#include "visa/status_reference.h"

namespace corvload {

namespace linux_gpib {

namespace {

using std::chrono::microseconds;

constexpr std::array<TimeoutRow, 18> kTimeouts{{
    {0, "TNONE", microseconds(0)},
    {1, "T10us", microseconds(10)},
    {2, "T30us", microseconds(30)},
    {3, "T100us", microseconds(100)},
    {4, "T300us", microseconds(300)},
    {5, "T1ms", microseconds(1000)},
    {6, "T3ms", microseconds(3000)},
    {7, "T10ms", microseconds(10000)},
    {8, "T30ms", microseconds(30000)},
    {9, "T100ms", microseconds(100000)},
    {10, "T300ms", microseconds(300000)},
    {11, "T1s", microseconds(1000000)},
    {12, "T3s", microseconds(3000000)},
    {13, "T10s", microseconds(10000000)},
    {14, "T30s", microseconds(30000000)},
    {15, "T100s", microseconds(100000000)},
    {16, "T300s", microseconds(300000000)},
    {17, "T1000s", microseconds(1000000000)},
}};

constexpr std::array<ErrorRow, 16> kErrors{{
    {EDVR, "EDVR",
     "system error: the driver is not loaded, or the board's device file is missing or not "
     "open to this user",
     VI_ERROR_INTF_NUM_NCONFIG, VI_ERROR_SYSTEM_ERROR},
    {ECIC, "ECIC", "the board is not controller-in-charge", VI_ERROR_NCIC, VI_ERROR_NCIC},
    {ENOL, "ENOL", "no listener on the bus: no instrument at the address, or it is off",
     VI_ERROR_NLISTENERS, VI_ERROR_NLISTENERS},
    {EADR, "EADR", "the board was not addressed correctly", VI_ERROR_IO, VI_ERROR_IO},
    {EARG, "EARG", "an argument the library refused, such as an address out of range",
     VI_ERROR_INV_RSRC_NAME, VI_ERROR_INV_PARAMETER},
    {ESAC, "ESAC", "the board is not system controller", VI_ERROR_NSYS_CNTLR, VI_ERROR_NSYS_CNTLR},
    {EABO, "EABO", "I/O aborted; with TIMO in ibsta, the timeout passed", VI_ERROR_ABORT,
     VI_ERROR_ABORT},
    {ENEB, "ENEB", "no such board: the board index is not configured", VI_ERROR_INTF_NUM_NCONFIG,
     VI_ERROR_INTF_NUM_NCONFIG},
    {EDMA, "EDMA", "DMA error", VI_ERROR_IO, VI_ERROR_IO},
    {EOIP, "EOIP", "an asynchronous operation is still in progress", VI_ERROR_IN_PROGRESS,
     VI_ERROR_IN_PROGRESS},
    {ECAP, "ECAP", "the board cannot do this", VI_ERROR_NSUP_OPER, VI_ERROR_NSUP_OPER},
    {EFSO, "EFSO", "file system error", VI_ERROR_IO, VI_ERROR_IO},
    {EBUS, "EBUS", "bus error: command bytes were not accepted", VI_ERROR_IO, VI_ERROR_IO},
    {ESTB, "ESTB", "serial poll status bytes were lost", VI_ERROR_IO, VI_ERROR_IO},
    {ESRQ, "ESRQ", "SRQ is stuck on", VI_ERROR_IO, VI_ERROR_IO},
    {ETAB, "ETAB", "table problem", VI_ERROR_IO, VI_ERROR_IO},
}};

}  // namespace

std::span<const TimeoutRow> TimeoutTable() { return kTimeouts; }
std::span<const ErrorRow> ErrorTable() { return kErrors; }

int TimeoutCode(ViUInt32 timeoutMs) {
  if (timeoutMs == VI_TMO_INFINITE) return 0;
  const microseconds wanted = std::chrono::milliseconds(timeoutMs);
  for (const TimeoutRow& row : kTimeouts) {
    if (row.code != 0 && row.duration >= wanted) return row.code;
  }
  return 0;
}

ViStatus StatusFor(int ibsta, int iberr, bool opening) {
  if (iberr == EABO && (ibsta & TIMO) != 0) return VI_ERROR_TMO;
  const auto row = std::find_if(kErrors.begin(), kErrors.end(),
                                [iberr](const ErrorRow& r) { return r.iberr == iberr; });
  if (row == kErrors.end()) return VI_ERROR_SYSTEM_ERROR;
  return opening ? row->opening : row->open;
}

}  // namespace linux_gpib

namespace {
constexpr ViUInt32 kDefaultTimeoutMs = 2000;
}  // namespace

LinuxGpibVisa::LinuxGpibVisa(int board, const QString& library) : board_(board) {
  library_.setFileName(library);
  if (!library_.load()) {
    description_ = "no linux-gpib library (" + library + ": " + WhyNotLoaded(library_) + ")";
    return;
  }
  auto resolve = [this](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library_.resolve(symbol));
  };
  resolve(api_.ibdev, "ibdev");
  resolve(api_.ibwrt, "ibwrt");
  resolve(api_.ibrd, "ibrd");
  resolve(api_.ibtmo, "ibtmo");
  resolve(api_.ibloc, "ibloc");
  resolve(api_.ibonl, "ibonl");
  resolve(api_.threadIbsta, "ThreadIbsta");
  resolve(api_.threadIberr, "ThreadIberr");
  resolve(api_.threadIbcntl, "ThreadIbcntl");
  resolve(api_.threadIbcnt, "ThreadIbcnt");
  if (!api_.complete()) {
    api_ = Api{};
    library_.unload();
    description_ = "no linux-gpib library (" + library + " lacks calls this program needs)";
    return;
  }
  description_ = "linux-gpib board " + QString::number(board) + " (" + library_.fileName() + ")";
}

// Like the VISA libraries, the driver's library stays loaded until the program ends.
LinuxGpibVisa::~LinuxGpibVisa() = default;

LinuxGpibVisa::Session* LinuxGpibVisa::FindInstrument(ViObject vi) {
  const auto it = sessions_.find(vi);
  return it == sessions_.end() || it->second.resourceManager ? nullptr : &it->second;
}

ViStatus LinuxGpibVisa::LastCallStatus(bool opening) const {
  const int ibsta = api_.threadIbsta();
  if ((ibsta & linux_gpib::ERR) == 0) return VI_SUCCESS;
  const int iberr = api_.threadIberr();
  const auto errors = linux_gpib::ErrorTable();
  const auto row =
      std::find_if(errors.begin(), errors.end(),
                   [iberr](const linux_gpib::ErrorRow& r) { return r.iberr == iberr; });
  lastCause_ = row == errors.end()
                   ? "linux-gpib error " + QString::number(iberr)
                   : QString::fromLatin1(row->name) + ": " + QString::fromUtf8(row->meaning);
  if (board_ >= 0) lastCause_ += " (board " + QString::number(board_) + ")";
  return linux_gpib::StatusFor(ibsta, iberr, opening);
}

long LinuxGpibVisa::Count() const {
  return api_.threadIbcntl ? api_.threadIbcntl() : api_.threadIbcnt();
}

ViStatus LinuxGpibVisa::viOpenDefaultRM(ViSession* vi) {
  if (!api_.complete()) return VI_ERROR_LIBRARY_NFOUND;
  *vi = nextHandle_++;
  sessions_[*vi] = Session{true, 0, -1};
  return VI_SUCCESS;
}

ViStatus LinuxGpibVisa::viOpen(ViSession sesn, const char* rsrcName, ViAccessMode, ViUInt32,
                               ViSession* vi) {
  const auto rm = sessions_.find(sesn);
  if (rm == sessions_.end() || !rm->second.resourceManager) return VI_ERROR_INV_OBJECT;
  int address = 0;
  const ViStatus parsed = ParseGpibInstrument(rsrcName, &address);
  if (parsed != VI_SUCCESS) return parsed;
  // No secondary address, EOI with the last byte written, no end-of-string character.
  const int ud = api_.ibdev(board_, address, 0, linux_gpib::TimeoutCode(kDefaultTimeoutMs), 1, 0);
  if (ud < 0) {
    const ViStatus status = LastCallStatus(true);
    return status < VI_SUCCESS ? status : VI_ERROR_SYSTEM_ERROR;
  }
  *vi = nextHandle_++;
  sessions_[*vi] = Session{false, sesn, ud};
  return VI_SUCCESS;
}

ViStatus LinuxGpibVisa::viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  const auto it = sessions_.find(vi);
  if (it == sessions_.end()) return VI_ERROR_INV_OBJECT;
  if (attrName != VI_ATTR_TMO_VALUE || it->second.resourceManager) return VI_ERROR_NSUP_ATTR;
  api_.ibtmo(it->second.ud, linux_gpib::TimeoutCode(static_cast<ViUInt32>(attrValue)));
  return LastCallStatus();
}

ViStatus LinuxGpibVisa::viWrite(ViSession vi, const ViByte* buf, ViUInt32 count,
                                ViUInt32* retCount) {
  const Session* s = FindInstrument(vi);
  if (s == nullptr) return VI_ERROR_INV_OBJECT;
  api_.ibwrt(s->ud, buf, static_cast<long>(count));
  const ViStatus status = LastCallStatus();
  if (retCount != nullptr) *retCount = static_cast<ViUInt32>(std::clamp(Count(), 0L, long{count}));
  return status;
}

ViStatus LinuxGpibVisa::viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  const Session* s = FindInstrument(vi);
  if (s == nullptr) return VI_ERROR_INV_OBJECT;
  api_.ibrd(s->ud, buf, static_cast<long>(count));
  const int ibsta = api_.threadIbsta();
  const long got = std::clamp(Count(), 0L, long{count});
  if (retCount != nullptr) *retCount = static_cast<ViUInt32>(got);
  if ((ibsta & linux_gpib::ERR) != 0) {
    return linux_gpib::StatusFor(ibsta, api_.threadIberr(), false);
  }
  // Without END the read stopped because the buffer was full.
  if ((ibsta & linux_gpib::END) == 0 && got == long{count}) return VI_SUCCESS_MAX_CNT;
  return VI_SUCCESS;
}

ViStatus LinuxGpibVisa::viStatusDesc(ViObject, ViStatus status, char* desc) {
  return CopyStatusDescription(status, desc);
}

ViStatus LinuxGpibVisa::viGpibControlREN(ViSession vi, ViUInt16 mode) {
  const Session* s = FindInstrument(vi);
  if (s == nullptr) return VI_ERROR_INV_OBJECT;
  if (mode > VI_GPIB_REN_ADDRESS_GTL) return VI_ERROR_INV_MODE;
  // Go To Local to the instrument is what a device descriptor offers; REN belongs to the board.
  if (mode != VI_GPIB_REN_DEASSERT_GTL && mode != VI_GPIB_REN_ADDRESS_GTL) {
    return VI_ERROR_NSUP_MODE;
  }
  api_.ibloc(s->ud);
  return LastCallStatus();
}

ViStatus LinuxGpibVisa::Close(const Session& session) {
  api_.ibonl(session.ud, 0);
  return LastCallStatus() < VI_SUCCESS ? VI_ERROR_CLOSING_FAILED : VI_SUCCESS;
}

ViStatus LinuxGpibVisa::viClose(ViObject vi) {
  if (vi == 0) return VI_WARN_NULL_OBJECT;
  const auto it = sessions_.find(vi);
  if (it == sessions_.end()) return VI_ERROR_INV_OBJECT;
  ViStatus status = VI_SUCCESS;
  if (it->second.resourceManager) {
    // Closing the resource manager closes every session opened through it.
    for (auto s = sessions_.begin(); s != sessions_.end();) {
      if (s->second.owner != vi) {
        ++s;
        continue;
      }
      const ViStatus closed = Close(s->second);
      if (status == VI_SUCCESS) status = closed;
      s = sessions_.erase(s);
    }
  } else {
    status = Close(it->second);
  }
  sessions_.erase(vi);
  return status;
}

}  // namespace corvload
