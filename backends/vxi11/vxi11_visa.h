#pragma once
// Board GPIB0 as a VXI-11 LAN/GPIB gateway (GPIB0::N::INSTR is device "gpib0,N" on it) or as
// one LXI instrument (every address reaches device "inst0").
#include <QString>
#include <memory>

#include "backends/board/gpib_board.h"
#include "backends/vxi11/vxi11_link.h"

namespace corvload::vxi11 {

struct Target {
  Endpoint endpoint;
  // The gateway's interface name ("gpib0"), or the instrument's device name ("inst0").
  QString deviceName = QStringLiteral("gpib0");
  // The address selects nothing: every session reaches `deviceName` itself.
  bool singleInstrument = false;
};

class Vxi11Visa : public GpibBoard {
 public:
  explicit Vxi11Visa(Target target, Timing timing = {});
  ~Vxi11Visa() override;

  // The gateway or instrument and the device its sessions reach.
  QString Description() const override;

 protected:
  ViStatus OpenInstrument(int address, ViUInt32 timeoutMs,
                          std::unique_ptr<Instrument>* instrument) override;
  ViStatus Write(Instrument& session, const ViByte* buf, ViUInt32 count, ViUInt32* done) override;
  ViStatus Read(Instrument& session, ViByte* buf, ViUInt32 count, ViUInt32* done) override;
  ViStatus GoToLocal(Instrument& session) override;
  ViStatus CloseInstrument(Instrument& session) override;

 private:
  // An instrument session's link to its device.
  struct Session : Instrument {
    std::unique_ptr<Link> link;
  };
  static Link& LinkOf(Instrument& session) { return *static_cast<Session&>(session).link; }
  // The device an address reaches.
  QString DeviceAt(int address) const;

  Target target_;
  Timing timing_;
};

}  // namespace corvload::vxi11
