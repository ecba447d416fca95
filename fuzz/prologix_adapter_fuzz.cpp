// The simulated Prologix-style adapter's input: any bytes from the host, split into lines and
// handled against the simulated bus, whose waits take no time.
#include "backends/simulated/simulated_visa.h"
#include "fuzz/fuzz_support.h"
#include "sim/prologix_adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvload::fuzz::Require;
  if (size == 0) return 0;
  corvload::SimulatedVisa bus(corvload::SimulatedVisa::DefaultBus(),
                              [](std::chrono::milliseconds) {});
  const auto model = (data[0] & 1) != 0 ? corvload::sim::PrologixAdapter::Model::Usb
                                        : corvload::sim::PrologixAdapter::Model::Ethernet;
  corvload::sim::PrologixAdapter adapter(bus, model);
  corvload::sim::PrologixLineReader reader;
  const QByteArray bytes = corvload::fuzz::Bytes(data + 1, size - 1);
  // In two pieces, so a line may span writes.
  const qsizetype half = bytes.size() / 2;
  for (const QByteArray& piece : {bytes.left(half), bytes.mid(half)}) {
    for (const corvload::sim::PrologixLine& line : reader.Feed(piece)) {
      (void)adapter.Handle(line);
      const corvload::sim::PrologixAdapter::Settings& s = adapter.Current();
      Require(s.address >= 0 && s.address <= 30, "the address stays 0 to 30");
      Require(s.eos >= 0 && s.eos <= 3, "the EOS mode stays 0 to 3");
    }
  }
  return 0;
}
