// The simulated instrument's input: any bytes, in writes of any size, to an instrument that
// declares commands of every parameter type.
#include <fuzzer/FuzzedDataProvider.h>

#include "backends/simulated/simulated_visa.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvload::fuzz::Require;
  // Built once and shared by all inputs, while the instrument below is new for each, so queued
  // errors and answers don't carry over.
  static const corvload::InstrumentDescription description = [] {
    corvload::InstrumentDescription d = corvload::SimulatedVisa::DefaultBus().front();
    d.headers << QStringLiteral("SENSe:AVERage <boolean>,[<integer:1:1024>]")
              << QStringLiteral("MEASure:VOLTage? [<numeric:V:0:1000>]")
              << QStringLiteral("CALibrate");
    return d;
  }();
  corvload::ScpiInstrument instrument(description);
  FuzzedDataProvider input(data, size);
  while (input.remaining_bytes() > 0) {
    // The size comes from the input's end and the bytes from its front. A single byte left over
    // goes to the size, making the write empty.
    const auto write = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::string bytes = input.ConsumeBytesAsString(write);
    instrument.Receive(QByteArray::fromStdString(bytes));
    Require(instrument.ErrorQueue().size() <= corvload::ScpiInstrument::kQueueCapacity,
            "the error queue keeps its capacity");
    // An answer may stay unread, so the next write can arrive while it is pending.
    if (input.ConsumeBool()) {
      while (instrument.HasResponse()) {
        const QByteArray part =
            instrument.TakeResponse(input.ConsumeIntegralInRange<std::size_t>(1, 32));
        // An empty part with the answer still pending would keep this loop running forever.
        Require(!part.isEmpty(), "a pending answer gives bytes");
      }
    }
  }
  return 0;
}
