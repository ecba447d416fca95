/*
 * Keeps one table of open sessions and answers the VISA calls from it, turning to a backend's
 * hooks for whatever touches an instrument. Resource managers and instruments take their handles
 * from one counter; an entry without an instrument is a resource manager, and an instrument's
 * entry names the manager it was opened through. Reads and writes share one path that looks up the
 * session, runs the hook and passes the count back. Closing takes an entry out of the table before
 * the hook runs.
 */
#include "backends/board/gpib_board.h"

#include <QtGlobal>
#include <algorithm>
#include <iterator>

#include "visa/gpib_resource.h"
#include "visa/status_reference.h"

namespace corvload {

namespace {

constexpr ViUInt16 kLastRenMode = VI_GPIB_REN_ADDRESS_GTL;

// The shift is defined only for modes below the bit width of unsigned, so the mode must be checked
// against kLastRenMode first.
bool Has(unsigned modes, ViUInt16 mode) { return (modes & (1u << mode)) != 0; }

}  // namespace

GpibBoard::GpibBoard(const Conventions& conventions)
    : conventions_(conventions), nextHandle_(conventions.firstHandle) {}

// Each backend's destructor has closed its instrument sessions already (CloseEverything).
GpibBoard::~GpibBoard() { Q_ASSERT(InstrumentSessions() == 0); }

GpibBoard::Session* GpibBoard::Find(ViObject vi) {
  const auto it = sessions_.find(vi);
  return it == sessions_.end() ? nullptr : &it->second;
}

// Gives nullptr for an unknown handle and for a resource manager alike, so a write to either ends
// in VI_ERROR_INV_OBJECT.
GpibBoard::Instrument* GpibBoard::FindInstrument(ViObject vi) {
  Session* s = Find(vi);
  return s == nullptr ? nullptr : s->instrument.get();
}

std::size_t GpibBoard::InstrumentSessions() const {
  return static_cast<std::size_t>(
      std::count_if(sessions_.begin(), sessions_.end(),
                    [](const auto& e) { return e.second.instrument != nullptr; }));
}

ViStatus GpibBoard::viOpenDefaultRM(ViSession* vi) {
  const ViStatus usable = Usable();
  if (usable < VI_SUCCESS) return usable;
  *vi = nextHandle_++;
  sessions_[*vi] = Session{};
  return VI_SUCCESS;
}

ViStatus GpibBoard::viOpen(ViSession sesn, const char* rsrcName, ViAccessMode, ViUInt32,
                           ViSession* vi) {
  const Session* rm = Find(sesn);
  // An instrument's handle is refused too: only a resource manager can own sessions.
  if (rm == nullptr || rm->instrument) return VI_ERROR_INV_OBJECT;
  if (conventions_.openForgetsCause) lastCause_.clear();
  // Board 0 is the only board the program addresses.
  int address = 0;
  const ViStatus parsed = ParseGpibInstrument(rsrcName, &address);
  if (parsed != VI_SUCCESS) return parsed;
  std::unique_ptr<Instrument> instrument;
  const ViStatus status = OpenInstrument(address, conventions_.initialTimeoutMs, &instrument);
  // A handle is taken only after the hook succeeded, so a failed opening uses none up and leaves
  // the table as it was.
  if (status < VI_SUCCESS) return status;
  instrument->address = address;
  instrument->timeoutMs = conventions_.initialTimeoutMs;
  *vi = nextHandle_++;
  sessions_[*vi] = Session{sesn, std::move(instrument)};
  return status;
}

ViStatus GpibBoard::viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  Session* s = Find(vi);
  if (s == nullptr) return VI_ERROR_INV_OBJECT;
  if (attrName != VI_ATTR_TMO_VALUE || !s->instrument) return VI_ERROR_NSUP_ATTR;
  // Stored before the hook runs, because TimeoutChanged reads the new value from the session.
  s->instrument->timeoutMs = static_cast<ViUInt32>(attrValue);
  return TimeoutChanged(*s->instrument);
}

ViStatus GpibBoard::Transfer(ViSession vi, ViUInt32* retCount, const Move& move) {
  // The count is 0 unless bytes moved, whatever the failure.
  if (retCount != nullptr) *retCount = 0;
  Instrument* instrument = FindInstrument(vi);
  if (instrument == nullptr) return VI_ERROR_INV_OBJECT;
  ViUInt32 done = 0;
  // The hook counts into a local, so it has a valid pointer even when the caller passed no
  // retCount. The count goes back on failure too, which lets a caller see how much of a broken
  // transfer got through.
  const ViStatus status = move(*instrument, &done);
  if (retCount != nullptr) *retCount = done;
  return status;
}

ViStatus GpibBoard::viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  return Transfer(vi, retCount, [&](Instrument& instrument, ViUInt32* done) {
    return Write(instrument, buf, count, done);
  });
}

ViStatus GpibBoard::viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  return Transfer(vi, retCount, [&](Instrument& instrument, ViUInt32* done) {
    return Read(instrument, buf, count, done);
  });
}

ViStatus GpibBoard::viStatusDesc(ViObject, ViStatus status, char* desc) {
  return CopyStatusDescription(status, desc);
}

ViStatus GpibBoard::viGpibControlREN(ViSession vi, ViUInt16 mode) {
  Instrument* instrument = FindInstrument(vi);
  if (instrument == nullptr) return VI_ERROR_INV_OBJECT;
  if (mode > kLastRenMode) return VI_ERROR_INV_MODE;
  // With the bits for VI_GPIB_REN_DEASSERT_GTL (2) and VI_GPIB_REN_ADDRESS_GTL (6) set, the mask
  // is 0x44: mode 6 reaches GoToLocal, mode 1 gets otherModes unless it is accepted, and mode 7
  // was turned away above.
  if (Has(conventions_.goToLocalModes, mode)) return GoToLocal(*instrument);
  return Has(conventions_.acceptedModes, mode) ? VI_SUCCESS : conventions_.otherModes;
}

ViStatus GpibBoard::CloseSession(std::map<ViSession, Session>::iterator it) {
  // Moved out so that the instrument outlives its table entry. InstrumentSessions() then no longer
  // counts it while CloseInstrument runs, and a backend can tell from a count of 0 that this was
  // the last one.
  const std::unique_ptr<Instrument> instrument = std::move(it->second.instrument);
  sessions_.erase(it);
  return instrument ? CloseInstrument(*instrument) : VI_SUCCESS;
}

ViStatus GpibBoard::viClose(ViObject vi) {
  if (vi == 0) return VI_WARN_NULL_OBJECT;
  const auto it = sessions_.find(vi);
  if (it == sessions_.end()) return VI_ERROR_INV_OBJECT;
  if (it->second.instrument) return CloseSession(it);
  // Closing the resource manager closes every session opened through it; the first failure
  // is the answer.
  ViStatus status = VI_SUCCESS;
  for (auto s = sessions_.begin(); s != sessions_.end();) {
    // Taken before CloseSession erases s; erasing from a std::map leaves the iterators to other
    // entries valid.
    const auto next = std::next(s);
    if (s->second.owner == vi) {
      const ViStatus closed = CloseSession(s);
      if (status == VI_SUCCESS) status = closed;
    }
    s = next;
  }
  sessions_.erase(vi);
  return status;
}

void GpibBoard::CloseEverything() {
  for (auto s = sessions_.begin(); s != sessions_.end();) {
    const auto next = std::next(s);
    // The closing status is dropped. Resource managers are passed over here and go with the clear
    // below.
    if (s->second.instrument) CloseSession(s);
    s = next;
  }
  sessions_.clear();
}

}  // namespace corvload
