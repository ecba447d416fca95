// The simulated Prologix adapter alone, for clients nobody here wrote. It prints
// "ready <port>" (or "ready <device path>" with --usb), serves until standard input ends or
// says "quit", then prints each instrument's state: "<address> remote|local <errors queued>".
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "backends/simulated/simulated_visa.h"
#include "sim/prologix_service.h"

int main(int argc, char** argv) {
  using corvload::InstrumentDescription;
  using corvload::SimulatedVisa;
  using corvload::sim::PrologixService;
  QCoreApplication app(argc, argv);
  const bool usb = app.arguments().contains(QStringLiteral("--usb"));

  std::vector<InstrumentDescription> instruments;
  // Each instrument copies the default bus's first one and changes only address and identity. The
  // number is appended unpadded, so address 5 gives SIM005 and address 12 gives SIM0012.
  for (const int address : {5, 7, 12}) {
    InstrumentDescription d = SimulatedVisa::DefaultBus().front();
    d.address = address;
    d.idn = "Corvane,CRV-310,SIM00" + QByteArray::number(address) + ",1.00";
    instruments.push_back(d);
  }
  SimulatedVisa bus(instruments);
  PrologixService service(bus, usb ? PrologixService::Form::Usb : PrologixService::Form::Ethernet,
                          0);
  QString error;
  if (!service.Start(&error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  // The description goes to standard error so that the ready line comes first on standard output.
  std::fprintf(stderr, "%s\n", qPrintable(service.Describe()));
  std::printf("ready %s\n",
              usb ? qPrintable(service.DevicePath()) : qPrintable(QString::number(service.Port())));
  // Output to a pipe is buffered, so without this flush a client waiting for the ready line would
  // wait on while this process waits for input.
  std::fflush(stdout);

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray typed;
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char chunk[256];
    // A result of 0 is the end of input and a negative one a failure; both end the serving. Input
    // gathers in `typed`, so a "quit" split into "qu" and "it" is still found.
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n > 0) typed.append(chunk, static_cast<qsizetype>(n));
    if (n <= 0 || typed.contains("quit")) app.quit();
  });
  app.exec();
  service.Stop();
  for (const InstrumentDescription& d : instruments) {
    corvload::ScpiInstrument* instrument = bus.InstrumentAt(d.address);
    std::printf("%d %s %zu\n", d.address, instrument->IsRemote() ? "remote" : "local",
                instrument->ErrorQueue().size());
  }
  return 0;
}
