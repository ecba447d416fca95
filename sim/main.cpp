// corvload-sim: the simulated SCPI instruments served over the network, so that Corvload and
// other VISA clients can talk to them as to real ones.
#include <signal.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "backends/simulated/simulated_visa.h"
#include "common/termination_signals.h"
#include "common/version.h"
#include "sim/bus_waits.h"
#include "sim/prologix_service.h"
#include "sim/scpi_socket_service.h"
#include "sim/sim_service.h"
#include "sim/vxi11_gateway.h"

namespace {

using corvload::SimulatedVisa;
using corvload::sim::CallLog;
using corvload::sim::SimService;

// The text is kept by hand beside the table in Options(), so a change to an option there needs its
// line here too.
const char kUsage[] =
    "Usage: corvload-sim [OPTION]...\n"
    "Serves simulated SCPI instruments over the network.\n"
    "\n"
    "  --vxi11            VXI-11 gateway on a free port, registered with the port mapper\n"
    "                     (the default when no service is named)\n"
    "  --vxi11=PORT, --vxi11 PORT\n"
    "                     VXI-11 gateway on PORT (0: any free port), not registered\n"
    "  --replace-registration\n"
    "                     take the port mapper registration over from another running\n"
    "                     gateway (without it, corvload-sim then refuses to start)\n"
    "  --socket PORT      raw SCPI socket on PORT (0: any free port)\n"
    "  --socket-address N the instrument the socket serves (default: the lowest address)\n"
    "  --listen ADDR      the address to serve on (default 127.0.0.1)\n"
    "  --bus FILE.json    the instruments of a bus description (default: one at address 7)\n"
    "  --max-recv-size N  the largest write the VXI-11 devices report they take (default\n"
    "                     1048576; 0 and 4294967295 mimic devices that report those)\n"
    "  --prologix PORT    Prologix GPIB-ETHERNET adapter on PORT (0: any free port)\n"
    "  --prologix-usb     Prologix GPIB-USB adapter on a pseudo-terminal (path printed)\n"
    "  --log              each call on standard error\n"
    "  -h, --help         show this summary and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "One line per service on standard output says what is served where, followed by the\n"
    "strings that reach each one (Corvload interface, pyvisa resource, lxi command).\n"
    "SIGINT or SIGTERM stops the services and removes the port mapper registration if it\n"
    "is still this program's.\n";

// Filled by Parse() through the apply functions of Options(), then only read by main(). An empty
// optional for a service means that it is not started.
struct Settings {
  // Three states: empty when not served, an engaged outer with an empty inner for a bare
  // "--vxi11", and both engaged for "--vxi11=0", where the port was given and is 0.
  std::optional<std::optional<quint16>> vxi11;  // outer: served; inner: the port given
  std::optional<quint16> socketPort;
  std::optional<quint16> prologixPort;
  bool prologixUsb = false;
  std::optional<int> socketAddress;
  QHostAddress listen = QHostAddress::LocalHost;
  QString bus;
  bool log = false;
  bool replaceRegistration = false;
  unsigned long maxRecvSize = 1ul << 20;
  // Set by every option that names a service; while it stays false, Parse() adds the VXI-11
  // gateway.
  bool serviceNamed = false;
};

// Leaves *port alone on failure. The range is checked before the cast, which would otherwise wrap
// 70000 to 4464.
bool ParsePort(const QString& text, quint16* port) {
  bool ok = false;
  const uint value = text.toUInt(&ok);
  if (!ok || value > 65535) return false;
  *port = static_cast<quint16>(value);
  return true;
}

// Each option: its name, whether a value follows (after "=" or as the next argument; an
// optional value after "=", or as the next argument when that is a number), and what it sets.
struct Option {
  enum class Value { None, Required, Optional };
  const char* name;
  Value value;
  // Returns false to refuse the value. Parse() calls it only once the presence of a value matches
  // the kind, so Required options may dereference it unchecked.
  std::function<bool(Settings&, const std::optional<QString>&)> apply;
};

// A service option whose value is a port (0: any free one).
auto ServicePort(std::optional<quint16> Settings::*member) {
  return [member](Settings& s, const std::optional<QString>& v) {
    quint16 port = 0;
    if (!ParsePort(*v, &port)) return false;
    s.*member = port;
    s.serviceNamed = true;
    return true;
  };
}

// Adding a service: its option here, a member in Settings, and its line in main().
const std::vector<Option>& Options() {
  using V = Option::Value;
  // Built once and returned by reference: Parse() calls Options() separately for begin and end,
  // and both iterators must belong to the same vector.
  static const std::vector<Option> options{
      {"--vxi11", V::Optional,
       [](Settings& s, const std::optional<QString>& v) {
         quint16 port = 0;
         s.serviceNamed = true;
         // emplace() without an argument engages the outer optional and leaves the inner one
         // empty. The comma then makes the result true.
         if (!v) return s.vxi11.emplace(), true;
         // "--vxi11=" arrives here as an empty text, not as a missing value, and is refused
         // because it is no number.
         return ParsePort(*v, &port) && (s.vxi11.emplace(port), true);
       }},
      {"--socket", V::Required, ServicePort(&Settings::socketPort)},
      {"--prologix", V::Required, ServicePort(&Settings::prologixPort)},
      {"--prologix-usb", V::None,
       [](Settings& s, const std::optional<QString>&) {
         s.serviceNamed = true;
         return s.prologixUsb = true;
       }},
      {"--socket-address", V::Required,
       [](Settings& s, const std::optional<QString>& v) {
         bool ok = false;
         s.socketAddress = v->toInt(&ok);
         return ok;
       }},
      {"--listen", V::Required,
       [](Settings& s, const std::optional<QString>& v) { return s.listen.setAddress(*v); }},
      {"--bus", V::Required,
       [](Settings& s, const std::optional<QString>& v) { return s.bus = *v, !v->isEmpty(); }},
      {"--max-recv-size", V::Required,
       [](Settings& s, const std::optional<QString>& v) {
         bool ok = false;
         s.maxRecvSize = v->toULong(&ok);
         // unsigned long can be wider than 32 bits, so the upper limit of 4294967295 is checked
         // explicitly.
         return ok && s.maxRecvSize <= 0xFFFFFFFFul;
       }},
      {"--log", V::None, [](Settings& s, const std::optional<QString>&) { return s.log = true; }},
      {"--replace-registration", V::None,
       [](Settings& s, const std::optional<QString>&) { return s.replaceRegistration = true; }},
  };
  return options;
}

// Nothing, after saying why, when the arguments are wrong.
std::optional<Settings> Parse(const QStringList& arguments) {
  Settings settings;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // Split at the first "=" only: "--bus=a=b.json" gives the name "--bus" and the value
    // "a=b.json".
    const qsizetype equals = argument.indexOf('=');
    const QString name = equals < 0 ? argument : argument.left(equals);
    std::optional<QString> value;
    if (equals >= 0) value = argument.mid(equals + 1);
    const auto option = std::find_if(Options().begin(), Options().end(),
                                     [&](const Option& o) { return name == o.name; });
    bool ok = option != Options().end();
    // The next argument is taken whatever it looks like, so "--bus --log" makes "--log" the file
    // name. With no argument left, value stays empty and the check below refuses the option.
    if (ok && option->value == Option::Value::Required && !value && i + 1 < arguments.size()) {
      value = arguments[++i];
    }
    // "--vxi11 1024" takes the number, while "--vxi11 --log" leaves "--log" to be parsed as an
    // option. The emptiness test must precede the access to the first character.
    if (ok && option->value == Option::Value::Optional && !value && i + 1 < arguments.size() &&
        !arguments[i + 1].isEmpty() && arguments[i + 1][0].isDigit()) {
      value = arguments[++i];
    }
    if (ok) {
      // Refuses "--log=1" and a closing "--socket" without a port.
      ok = (option->value == Option::Value::None && !value) ||
           (option->value == Option::Value::Required && value) ||
           option->value == Option::Value::Optional;
    }
    // For an unknown name option is the end iterator; testing ok first keeps it from being
    // dereferenced.
    if (!ok || !option->apply(settings, value)) {
      std::fprintf(stderr, "corvload-sim: bad argument \"%s\"; see --help\n", qPrintable(argument));
      return std::nullopt;
    }
  }
  // "--log" alone therefore still serves VXI-11, while "--socket 0" serves only the socket.
  if (!settings.serviceNamed) settings.vxi11.emplace();
  return settings;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// libtirpc keeps the addresses its port mapper calls looked up for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtirpc.so\n"; }
#endif

// Exits with 2 for bad arguments or an unreadable bus, and with 1 when signal handling or a
// service cannot start.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("corvload-sim");
  QCoreApplication::setApplicationVersion(CORVLOAD_VERSION);
  const QStringList arguments = QCoreApplication::arguments();
  // Handled ahead of Parse(), whose table has no rows for these options; they also work beside
  // arguments that it would refuse.
  if (arguments.contains("--help") || arguments.contains("-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments.contains("--version")) {
    std::printf("corvload-sim %s\n", qPrintable(QCoreApplication::applicationVersion()));
    return 0;
  }
  const std::optional<Settings> settings = Parse(arguments);
  if (!settings) return 2;

  std::vector<corvload::InstrumentDescription> instruments = SimulatedVisa::DefaultBus();
  if (!settings->bus.isEmpty()) {
    QString error;
    auto loaded = SimulatedVisa::LoadBus(settings->bus, &error);
    if (!loaded) {
      std::fprintf(stderr, "corvload-sim: %s\n", qPrintable(error));
      return 2;
    }
    instruments = std::move(*loaded);
  }
  std::vector<int> addresses;
  // Collected before the descriptions are moved into the bus, and sorted so that addresses[0] is
  // the lowest.
  for (const auto& d : instruments) addresses.push_back(d.address);
  std::sort(addresses.begin(), addresses.end());
  // The bus counts its waits instead of sleeping them: each service answers a waiting client
  // later and serves the others meanwhile.
  corvload::sim::BusWaits waits;
  // The sleeper keeps a pointer to waits, so waits must be declared before the bus and outlive it.
  SimulatedVisa bus(std::move(instruments), waits.Sleeper());

  CallLog log;
  if (settings->log) {
    log = [](const QString& line) {
      std::fprintf(stderr, "%s\n", qPrintable(line));
      std::fflush(stderr);
    };
  }

  // A client that goes away mid-reply must not end the simulator.
  signal(SIGPIPE, SIG_IGN);
  // Stopping is handled before any service is announced: whoever read the announcement may
  // stop the program at once.
  const corvload::TerminationSignals stop([] { QCoreApplication::quit(); });
  if (!stop.IsActive()) return 1;

  // Declared after bus and waits, so that the services are destroyed before what they were given.
  std::vector<std::unique_ptr<SimService>> services;
  if (settings->vxi11) {
    corvload::sim::Vxi11Gateway::Options options;
    options.address = settings->listen;
    // Passes on the inner optional, so the gateway can tell "no port given" from port 0.
    options.port = *settings->vxi11;
    options.maxRecvSize = settings->maxRecvSize;
    options.replaceRegistration = settings->replaceRegistration;
    services.push_back(
        std::make_unique<corvload::sim::Vxi11Gateway>(bus, &waits, addresses, options, log));
  }
  if (settings->socketPort) {
    // The argument of value_or is evaluated even when an address was given, so the test for an
    // empty list is needed in either case.
    const int address = settings->socketAddress.value_or(addresses.empty() ? 0 : addresses[0]);
    services.push_back(std::make_unique<corvload::sim::ScpiSocketService>(
        bus, &waits, address, settings->listen, *settings->socketPort, log));
  }
  if (settings->prologixPort) {
    services.push_back(std::make_unique<corvload::sim::PrologixService>(
        bus, corvload::sim::PrologixService::Form::Ethernet, *settings->prologixPort,
        settings->listen, &waits));
  }
  if (settings->prologixUsb) {
    // This form gets the default port and the loopback address; --listen and the port of
    // --prologix do not reach it.
    services.push_back(std::make_unique<corvload::sim::PrologixService>(
        bus, corvload::sim::PrologixService::Form::Usb,
        corvload::sim::PrologixService::kDefaultPort, QHostAddress(QHostAddress::LocalHost),
        &waits));
  }

  // Each service is described only after it has started, and the first failure ends the program
  // before the event loop runs.
  for (const auto& service : services) {
    QString error;
    if (!service->Start(&error)) {
      std::fprintf(stderr, "corvload-sim: %s\n", qPrintable(error));
      return 1;
    }
    std::printf("%s\n", qPrintable(service->Describe()));
  }
  // After every service's line, so that a program waiting for those lines reads them first.
  for (const auto& service : services) {
    // The title is the text before the first " on ", or the whole description if that is absent.
    const QString title = service->Describe().section(QStringLiteral(" on "), 0, 0);
    std::printf("\n%s:\n", qPrintable(title));
    for (const QString& line : service->Reach()) std::printf("  %s\n", qPrintable(line));
  }
  // Output to a pipe is block-buffered, and exec() does not return until the program is stopped;
  // without the flush a waiting reader would see nothing.
  std::fflush(stdout);

  const int status = QCoreApplication::exec();
  // Reached once the termination handler has called quit(); bus and waits still exist while the
  // services stop.
  for (const auto& service : services) service->Stop();
  return status;
}
