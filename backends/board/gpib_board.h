#pragma once
// A GPIB board 0 that this program drives itself: the simulated bus, a VXI-11 gateway, a
// Prologix adapter, a linux-gpib board. The VISA calls are implemented here once (the session
// table, the resource name, the timeout attribute, the checks of every handle and mode, the
// status descriptions); a backend implements the few hooks that reach an instrument.
//
// The installed VISA library is not one of these: it keeps its own sessions.
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "visa/visa.h"

namespace corvload {

class GpibBoard : public Visa {
 public:
  ~GpibBoard() override;
  GpibBoard(const GpibBoard&) = delete;
  GpibBoard& operator=(const GpibBoard&) = delete;

  // What the board is, for the operator and the log.
  virtual QString Description() const = 0;

  ViStatus viOpenDefaultRM(ViSession* vi) final;
  ViStatus viOpen(ViSession sesn, const char* rsrcName, ViAccessMode mode, ViUInt32 openTimeout,
                  ViSession* vi) final;
  ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) final;
  ViStatus viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) final;
  ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) final;
  ViStatus viStatusDesc(ViObject vi, ViStatus status, char* desc) final;
  ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) final;
  ViStatus viClose(ViObject vi) final;
  // The cause the backend gave with its last failure, if any.
  QString LastCause() const override { return lastCause_; }

 protected:
  // Where the backends' answers differ at the edges; each keeps its own.
  struct Conventions {
    // The handle of the first session; later ones count up from it.
    ViSession firstHandle = 0x1000;
    // The timeout of a new instrument session, until viSetAttribute sets another.
    ViUInt32 initialTimeoutMs = 2000;
    // viGpibControlREN, modes as bits (1 << mode): those that make the instrument go to local,
    // those accepted and doing nothing, and what any other mode up to the last gives.
    unsigned goToLocalModes = 1u << VI_GPIB_REN_DEASSERT_GTL;
    unsigned acceptedModes = 0;
    ViStatus otherModes = VI_ERROR_NSUP_MODE;
    // viOpen forgets the cause of an earlier failure once the resource manager is known.
    bool openForgetsCause = false;
  };

  // What an instrument session holds. A backend that keeps more per session derives from it;
  // the hooks then get its own type back, made by its OpenInstrument.
  struct Instrument {
    virtual ~Instrument() = default;
    int address = -1;
    ViUInt32 timeoutMs = 0;
  };

  explicit GpibBoard(const Conventions& conventions);

  // VI_SUCCESS, or why no resource manager can be opened on this board at all.
  virtual ViStatus Usable() const { return VI_SUCCESS; }
  // Reaches the instrument at `address` for a session starting with `timeoutMs`. On a status
  // that is not an error, `*instrument` is what the session keeps (its address and timeout are
  // filled in here); the status is what viOpen returns.
  virtual ViStatus OpenInstrument(int address, ViUInt32 timeoutMs,
                                  std::unique_ptr<Instrument>* instrument) = 0;
  // The hooks below use the session's timeout. `*done` starts at 0.
  virtual ViStatus Write(Instrument& instrument, const ViByte* buf, ViUInt32 count,
                         ViUInt32* done) = 0;
  virtual ViStatus Read(Instrument& instrument, ViByte* buf, ViUInt32 count, ViUInt32* done) = 0;
  // The session's timeout was set; what the backend has to tell its driver.
  virtual ViStatus TimeoutChanged(Instrument&) { return VI_SUCCESS; }
  virtual ViStatus GoToLocal(Instrument& instrument) = 0;
  // Lets the instrument go; the session is already out of the table. VI_SUCCESS or
  // VI_ERROR_CLOSING_FAILED.
  virtual ViStatus CloseInstrument(Instrument& instrument) = 0;

  // Closes every instrument session through CloseInstrument, then the resource managers. A
  // base destructor cannot reach the hooks, so each backend's destructor calls this.
  void CloseEverything();
  // How many instrument sessions are open.
  std::size_t InstrumentSessions() const;
  void SetLastCause(const QString& cause) { lastCause_ = cause; }

 private:
  struct Session {
    ViSession owner = 0;                     // 0 for a resource manager
    std::unique_ptr<Instrument> instrument;  // none for a resource manager
  };
  Session* Find(ViObject vi);
  // The instrument of an instrument session, or nullptr.
  Instrument* FindInstrument(ViObject vi);
  // A write or read on an instrument session, its count passed back.
  using Move = std::function<ViStatus(Instrument&, ViUInt32* done)>;
  ViStatus Transfer(ViSession vi, ViUInt32* retCount, const Move& move);
  // Takes the instrument session out of the table and closes it.
  ViStatus CloseSession(std::map<ViSession, Session>::iterator it);

  Conventions conventions_;
  std::map<ViSession, Session> sessions_;
  ViSession nextHandle_;
  QString lastCause_;
};

}  // namespace corvload
