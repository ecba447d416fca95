// Bus descriptions: any file is either refused with a reason or gives a bus whose every
// declared command can be sent, queried and pushed to its limits.
#include <QRegularExpression>

#include "backends/simulated/simulated_visa.h"
#include "fuzz/fuzz_support.h"

namespace {

using corvload::fuzz::Require;

// What a program message spells for a header pattern: every node, long forms, no brackets.
QByteArray Spelled(const QString& pattern) {
  static const QRegularExpression brackets(QStringLiteral("[\\[\\]]"));
  QString header = pattern.section(' ', 0, 0);
  header.remove(brackets);
  if (header.endsWith('?')) header.chop(1);
  return header.toLatin1();
}

void Exercise(const corvload::InstrumentDescription& description) {
  corvload::ScpiInstrument instrument(description);
  for (const QString& pattern : description.headers) {
    const QByteArray header = Spelled(pattern);
    for (const QByteArray& message :
         {header + " MAX", header + " MIN", header + " DEF", header + " 1e200", header + " -1e19",
          header + "? MAX", header + "? MIN", header + "?", QByteArray("*IDN?"),
          QByteArray("SYST:ERR?")}) {
      instrument.Receive(message + '\n');
      while (instrument.HasResponse()) (void)instrument.TakeResponse(64);
      Require(instrument.ErrorQueue().size() <= corvload::ScpiInstrument::kQueueCapacity,
              "the error queue keeps its capacity");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QString error;
  const auto bus = corvload::SimulatedVisa::LoadBus(
      corvload::fuzz::ScratchFile(corvload::fuzz::Bytes(data, size)), &error);
  if (!bus) {
    Require(!error.isEmpty(), "a refused description says why");
    return 0;
  }
  for (const corvload::InstrumentDescription& description : *bus) {
    Require(description.address >= 0 && description.address <= 30, "addresses are 0 to 30");
    Exercise(description);
  }
  return 0;
}
