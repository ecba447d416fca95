/*
 * Drives instruments through the linux-gpib C library, whose functions are looked up by name when
 * the object is made. If that fails, the function table is left incomplete, and Usable then stops
 * a resource manager from being opened, so the hooks never meet a null pointer. Each hook makes
 * one library call on the session's descriptor and then reads the calling thread's status, error
 * and count, which the next library call on that thread overwrites. Two constant tables translate
 * timeouts and error numbers between the library and VISA.
 */
#include "backends/linux_gpib/linux_gpib_visa.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>

#include "common/library_loading.h"

namespace corvload {

namespace linux_gpib {

namespace {

using std::chrono::microseconds;

// The rows from code 1 on must stay in ascending order of duration, because TimeoutCode takes the
// first that is long enough.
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

// The two statuses differ only for EDVR and EARG, where a failure during opening points to the
// board or the resource name. A number without a row here ends as VI_ERROR_SYSTEM_ERROR.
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

// The session timeout is rounded up to a step the library has: 2000 ms becomes code 12 (T3s),
// while 1000 ms is met exactly by code 11 (T1s). Above 1000 s no row fits and the result is 0,
// which waits without limit.
int TimeoutCode(ViUInt32 timeoutMs) {
  if (timeoutMs == VI_TMO_INFINITE) return 0;
  const microseconds wanted = std::chrono::milliseconds(timeoutMs);
  for (const TimeoutRow& row : kTimeouts) {
    // Code 0 has a duration of zero but never times out, so it is left out of the search. A
    // session timeout of 0 ms thus gets code 1, the 10 us step.
    if (row.code != 0 && row.duration >= wanted) return row.code;
  }
  return 0;
}

ViStatus StatusFor(int ibsta, int iberr, bool opening) {
  // Tested before the table, whose EABO row covers an abort without TIMO and gives VI_ERROR_ABORT.
  if (iberr == EABO && (ibsta & TIMO) != 0) return VI_ERROR_TMO;
  const auto row = std::find_if(kErrors.begin(), kErrors.end(),
                                [iberr](const ErrorRow& r) { return r.iberr == iberr; });
  if (row == kErrors.end()) return VI_ERROR_SYSTEM_ERROR;
  return opening ? row->opening : row->open;
}

}  // namespace linux_gpib

namespace {
// Passed through TimeoutCode, this becomes the 3 s step on the device.
constexpr ViUInt32 kDefaultTimeoutMs = 2000;
}  // namespace

// Does not throw when the library is unusable: the reason goes into both the description and the
// last cause, and the object stays behind as one that opens nothing.
LinuxGpibVisa::LinuxGpibVisa(int board, const QString& library)
    : GpibBoard(Conventions{
          .firstHandle = 0x3000,
          .initialTimeoutMs = kDefaultTimeoutMs,
          // Go To Local to the instrument is what a device descriptor offers; REN belongs to the
          // board.
          .goToLocalModes = (1u << VI_GPIB_REN_DEASSERT_GTL) | (1u << VI_GPIB_REN_ADDRESS_GTL),
          .otherModes = VI_ERROR_NSUP_MODE}),
      board_(board) {
  library_.setFileName(library);
  if (!library_.load()) {
    description_ = "no linux-gpib library (" + library + ": " + WhyNotLoaded(library_) + ")";
    SetLastCause(description_);
    return;
  }
  // Casts each symbol to the type of the member it fills, so the declarations in Api must match
  // the library's C signatures. A symbol that is not found leaves a null pointer for complete() to
  // notice.
  auto resolve = [this](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library_.resolve(symbol));
  };
  resolve(api_.ibdev, "ibdev");
  resolve(api_.ibwrt, "ibwrt");
  resolve(api_.ibrd, "ibrd");
  resolve(api_.ibtmo, "ibtmo");
  resolve(api_.ibloc, "ibloc");
  resolve(api_.ibonl, "ibonl");
  // These give the status of the calling thread's own last call, so they have to be read on the
  // thread that made it.
  resolve(api_.threadIbsta, "ThreadIbsta");
  resolve(api_.threadIberr, "ThreadIberr");
  resolve(api_.threadIbcntl, "ThreadIbcntl");
  resolve(api_.threadIbcnt, "ThreadIbcnt");
  if (!api_.complete()) {
    // The pointers found so far would point into unloaded code, so they are cleared before the
    // unload.
    api_ = Api{};
    library_.unload();
    description_ = "no linux-gpib library (" + library + " lacks calls this program needs)";
    SetLastCause(description_);
    return;
  }
  description_ = "linux-gpib board " + QString::number(board) + " (" + library_.fileName() + ")";
}

// Like the VISA libraries, the driver's library stays loaded until the program ends.
// Every descriptor goes offline first.
LinuxGpibVisa::~LinuxGpibVisa() { CloseEverything(); }

// Must directly follow the library call it judges. The error number is read only when ERR is set,
// as it means nothing after a success; a success also leaves an earlier cause in place.
ViStatus LinuxGpibVisa::LastCallStatus(bool opening) {
  const int ibsta = api_.threadIbsta();
  if ((ibsta & linux_gpib::ERR) == 0) return VI_SUCCESS;
  const int iberr = api_.threadIberr();
  const auto errors = linux_gpib::ErrorTable();
  const auto row =
      std::find_if(errors.begin(), errors.end(),
                   [iberr](const linux_gpib::ErrorRow& r) { return r.iberr == iberr; });
  // The cause keeps the library's own name and number, which the VISA status loses: EADR and EDMA
  // both become VI_ERROR_IO but read differently here.
  QString cause = row == errors.end()
                      ? "linux-gpib error " + QString::number(iberr)
                      : QString::fromLatin1(row->name) + ": " + QString::fromUtf8(row->meaning);
  if (board_ >= 0) cause += " (board " + QString::number(board_) + ")";
  SetLastCause(cause);
  return linux_gpib::StatusFor(ibsta, iberr, opening);
}

long LinuxGpibVisa::Count() const {
  // The long form is preferred. Calling the other one without a check relies on complete(), which
  // demands at least one of the two.
  return api_.threadIbcntl ? api_.threadIbcntl() : api_.threadIbcnt();
}

ViStatus LinuxGpibVisa::Usable() const {
  return api_.complete() ? VI_SUCCESS : VI_ERROR_LIBRARY_NFOUND;
}

ViStatus LinuxGpibVisa::OpenInstrument(int address, ViUInt32 timeoutMs,
                                       std::unique_ptr<Instrument>* instrument) {
  // No secondary address, EOI with the last byte written, no end-of-string character.
  const int ud = api_.ibdev(board_, address, 0, linux_gpib::TimeoutCode(timeoutMs), 1, 0);
  if (ud < 0) {
    const ViStatus status = LastCallStatus(true);
    // A negative descriptor has to end as an error even if ERR is not set, because viOpen uses the
    // instrument after any status that is not an error.
    return status < VI_SUCCESS ? status : VI_ERROR_SYSTEM_ERROR;
  }
  auto session = std::make_unique<Session>();
  // Descriptor casts an Instrument back to Session without a check, so the object handed over here
  // must be a Session. The base fills in its address and timeout.
  session->ud = ud;
  *instrument = std::move(session);
  return VI_SUCCESS;
}

// The driver keeps the timeout with the descriptor, which is why Write and Read pass none.
ViStatus LinuxGpibVisa::TimeoutChanged(Instrument& session) {
  api_.ibtmo(Descriptor(session), linux_gpib::TimeoutCode(session.timeoutMs));
  return LastCallStatus();
}

ViStatus LinuxGpibVisa::Write(Instrument& session, const ViByte* buf, ViUInt32 count,
                              ViUInt32* done) {
  api_.ibwrt(Descriptor(session), buf, static_cast<long>(count));
  // The count is taken even after an error, so a timeout partway reports the bytes already sent.
  // The clamp holds it between 0 and count whatever number the library left.
  const ViStatus status = LastCallStatus();
  *done = static_cast<ViUInt32>(std::clamp(Count(), 0L, long{count}));
  return status;
}

ViStatus LinuxGpibVisa::Read(Instrument& session, ViByte* buf, ViUInt32 count, ViUInt32* done) {
  api_.ibrd(Descriptor(session), buf, static_cast<long>(count));
  // Kept in a variable because it is needed twice: ERR decides on failure, and END tells whether
  // the instrument finished its message.
  const int ibsta = api_.threadIbsta();
  const long got = std::clamp(Count(), 0L, long{count});
  *done = static_cast<ViUInt32>(got);
  if ((ibsta & linux_gpib::ERR) != 0) {
    return linux_gpib::StatusFor(ibsta, api_.threadIberr(), false);
  }
  // Without END the read stopped because the buffer was full.
  if ((ibsta & linux_gpib::END) == 0 && got == long{count}) return VI_SUCCESS_MAX_CNT;
  return VI_SUCCESS;
}

ViStatus LinuxGpibVisa::GoToLocal(Instrument& session) {
  api_.ibloc(Descriptor(session));
  return LastCallStatus();
}

ViStatus LinuxGpibVisa::CloseInstrument(Instrument& session) {
  // Taking the device offline releases its descriptor, which must not be used again. CloseSession
  // has removed the session by now and destroys it right after this call.
  api_.ibonl(Descriptor(session), 0);
  // Whatever the error, the caller sees one status; LastCallStatus has noted the actual cause.
  return LastCallStatus() < VI_SUCCESS ? VI_ERROR_CLOSING_FAILED : VI_SUCCESS;
}

}  // namespace corvload
