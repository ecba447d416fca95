#pragma once
// A GPIB board 0 with simulated SCPI instruments, for dry runs without hardware.
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "backends/board/gpib_board.h"
#include "instruments/scpi_instrument.h"

namespace corvload {

class SimulatedVisa : public GpibBoard {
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

  ~SimulatedVisa() override;

  // The addresses of the bus's instruments.
  QString Description() const override;

 protected:
  ViStatus Usable() const override;
  ViStatus OpenInstrument(int address, ViUInt32 timeoutMs,
                          std::unique_ptr<Instrument>* instrument) override;
  ViStatus Write(Instrument& session, const ViByte* buf, ViUInt32 count, ViUInt32* done) override;
  ViStatus Read(Instrument& session, ViByte* buf, ViUInt32 count, ViUInt32* done) override;
  ViStatus GoToLocal(Instrument& session) override;
  ViStatus CloseInstrument(Instrument& session) override;

 private:
  std::map<int, ScpiInstrument> instruments_;
  Sleeper sleep_;
  bool broken_ = false;
};

}  // namespace corvload
