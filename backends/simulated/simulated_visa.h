#pragma once
// A GPIB board 0 with simulated SCPI instruments, for dry runs without hardware.
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "instruments/scpi_instrument.h"
#include "visa/visa.h"

namespace corvload {

class SimulatedVisa : public Visa {
 public:
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  // The default bus: one instrument at primary address 7.
  static std::vector<InstrumentDescription> DefaultBus();
  // A bus described by a JSON file; nothing, and the reason, when it cannot be used.
  static std::optional<std::vector<InstrumentDescription>> LoadBus(const QString& path,
                                                                   QString* error);

  explicit SimulatedVisa(std::vector<InstrumentDescription> instruments = DefaultBus(),
                         Sleeper sleeper = {});
  // A bus that could not be set up: opening the resource manager fails.
  static std::unique_ptr<SimulatedVisa> Broken();

  ScpiInstrument* InstrumentAt(int address);

  ViStatus viOpenDefaultRM(ViSession* vi) override;
  ViStatus viOpen(ViSession sesn, const char* rsrcName, ViAccessMode mode, ViUInt32 openTimeout,
                  ViSession* vi) override;
  ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) override;
  ViStatus viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) override;
  ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) override;
  ViStatus viStatusDesc(ViObject vi, ViStatus status, char* desc) override;
  ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) override;
  ViStatus viClose(ViObject vi) override;

 private:
  struct Session {
    bool resourceManager = false;
    ViSession owner = 0;  // the resource manager of an instrument session
    int address = -1;     // primary address of an instrument session
    ViUInt32 timeoutMs = 2000;
  };
  Session* Find(ViObject vi);

  std::map<int, ScpiInstrument> instruments_;
  std::map<ViSession, Session> sessions_;
  ViSession nextHandle_ = 0x1000;
  Sleeper sleep_;
  bool broken_ = false;
};

}  // namespace corvload
