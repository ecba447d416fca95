#pragma once
// Board GPIB0 through the linux-gpib driver's C library, loaded when the backend is made. A
// library that is missing or lacks a call is not fatal: viOpenDefaultRM then fails with
// VI_ERROR_LIBRARY_NFOUND, as it does when no VISA library is installed.
#include <QLibrary>
#include <QString>
#include <chrono>
#include <span>

#include "backends/board/gpib_board.h"

namespace corvload {

namespace linux_gpib {

// Bits of ibsta and values of iberr, as the library documents them.
inline constexpr int ERR = 0x8000;
inline constexpr int TIMO = 0x4000;
inline constexpr int END = 0x2000;
enum Error : int {
  EDVR = 0,
  ECIC = 1,
  ENOL = 2,
  EADR = 3,
  EARG = 4,
  ESAC = 5,
  EABO = 6,
  ENEB = 7,
  EDMA = 8,
  EOIP = 10,
  ECAP = 11,
  EFSO = 12,
  EBUS = 14,
  ESTB = 15,
  ESRQ = 16,
  ETAB = 20,
};

struct TimeoutRow {
  int code;  // what ibdev and ibtmo take
  const char* name;
  std::chrono::microseconds duration;  // zero: never times out
};

struct ErrorRow {
  int iberr;
  const char* name;
  const char* meaning;
  ViStatus opening;  // from ibdev
  ViStatus open;     // from the calls on an open descriptor
};

std::span<const TimeoutRow> TimeoutTable();
std::span<const ErrorRow> ErrorTable();

// The smallest of the library's fixed timeouts that is not below the session timeout; TNONE
// for VI_TMO_INFINITE and for anything longer than the longest one.
int TimeoutCode(ViUInt32 timeoutMs);

// The status for a call that set ERR in ibsta. A timeout (EABO with TIMO) is VI_ERROR_TMO; an
// iberr the table does not know is VI_ERROR_SYSTEM_ERROR.
ViStatus StatusFor(int ibsta, int iberr, bool opening);

}  // namespace linux_gpib

class LinuxGpibVisa : public GpibBoard {
 public:
  static constexpr char kDefaultLibrary[] = "libgpib.so.0";

  // `board` is the linux-gpib board index that stands for GPIB0.
  explicit LinuxGpibVisa(int board, const QString& library = QString::fromLatin1(kDefaultLibrary));
  ~LinuxGpibVisa() override;

  bool IsLoaded() const { return api_.complete(); }
  // LastCause(): without the library, why it cannot be used; otherwise the driver's error of the
  // last failing call on a descriptor ("ENEB: no such board: ...").
  // Which board and library, or why the library cannot be used.
  QString Description() const override { return description_; }

 protected:
  ViStatus Usable() const override;
  ViStatus OpenInstrument(int address, ViUInt32 timeoutMs,
                          std::unique_ptr<Instrument>* instrument) override;
  ViStatus Write(Instrument& session, const ViByte* buf, ViUInt32 count, ViUInt32* done) override;
  ViStatus Read(Instrument& session, ViByte* buf, ViUInt32 count, ViUInt32* done) override;
  ViStatus TimeoutChanged(Instrument& session) override;
  ViStatus GoToLocal(Instrument& session) override;
  ViStatus CloseInstrument(Instrument& session) override;

 private:
  struct Api {
    int (*ibdev)(int, int, int, int, int, int) = nullptr;
    int (*ibwrt)(int, const void*, long) = nullptr;
    int (*ibrd)(int, void*, long) = nullptr;
    int (*ibtmo)(int, int) = nullptr;
    int (*ibloc)(int) = nullptr;
    int (*ibonl)(int, int) = nullptr;
    int (*threadIbsta)() = nullptr;
    int (*threadIberr)() = nullptr;
    long (*threadIbcntl)() = nullptr;
    int (*threadIbcnt)() = nullptr;  // older libraries only have the int form
    bool complete() const {
      return ibdev && ibwrt && ibrd && ibtmo && ibloc && ibonl && threadIbsta && threadIberr &&
             (threadIbcntl || threadIbcnt);
    }
  };
  // An instrument session's device descriptor.
  struct Session : Instrument {
    int ud = -1;
  };
  static int Descriptor(const Instrument& session) {
    return static_cast<const Session&>(session).ud;
  }
  // VI_SUCCESS, or the status for the error the last call left, whose cause it notes.
  ViStatus LastCallStatus(bool opening = false);
  long Count() const;

  int board_;
  QLibrary library_;
  Api api_;
  QString description_;
};

}  // namespace corvload
