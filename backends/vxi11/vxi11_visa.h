#pragma once
// Board GPIB0 as a VXI-11 LAN/GPIB gateway (GPIB0::N::INSTR is device "gpib0,N" on it) or as
// one LXI instrument (every address reaches device "inst0").
#include <QString>
#include <map>
#include <memory>

#include "backends/vxi11/vxi11_link.h"
#include "visa/visa.h"

namespace corvload::vxi11 {

struct Target {
  Endpoint endpoint;
  // The gateway's interface name ("gpib0"), or the instrument's device name ("inst0").
  QString deviceName = QStringLiteral("gpib0");
  // The address selects nothing: every session reaches `deviceName` itself.
  bool singleInstrument = false;
};

class Vxi11Visa : public Visa {
 public:
  explicit Vxi11Visa(Target target, Timing timing = {});
  ~Vxi11Visa() override;

  // The device a resource name reaches, or empty when the name is not GPIB0::N::INSTR (with
  // the status to return in `status`).
  QString DeviceFor(const char* rsrcName, ViStatus* status) const;

  ViStatus viOpenDefaultRM(ViSession* vi) override;
  ViStatus viOpen(ViSession sesn, const char* rsrcName, ViAccessMode mode, ViUInt32 openTimeout,
                  ViSession* vi) override;
  ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) override;
  ViStatus viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) override;
  ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) override;
  ViStatus viStatusDesc(ViObject vi, ViStatus status, char* desc) override;
  ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) override;
  ViStatus viClose(ViObject vi) override;
  // Why the last viOpen failed to reach its device, when the network or the gateway said.
  QString LastCause() const override { return lastCause_; }

 private:
  struct Session {
    ViSession owner = 0;  // 0 for a resource manager
    std::unique_ptr<Link> link;
    ViUInt32 timeoutMs = 2000;
  };
  Session* Instrument(ViObject vi);

  Target target_;
  Timing timing_;
  std::map<ViSession, Session> sessions_;
  ViSession nextHandle_ = 0x2000;
  QString lastCause_;
};

}  // namespace corvload::vxi11
