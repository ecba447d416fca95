#include "link/visa_backend.h"

#include <QtGlobal>

#include "backends/linux_gpib/linux_gpib_visa.h"
#include "backends/prologix/prologix_visa.h"
#include "backends/simulated/simulated_visa.h"
#include "backends/visa_library/system_visa.h"
#ifdef CORVLOAD_HAVE_VXI11
#include "backends/vxi11/vxi11_visa.h"
#endif
#include "visa/status_reference.h"

namespace corvload {

namespace {

using Kind = InterfaceChoice::Kind;

// An interface that cannot be used: every session fails to open, as with a VISA library that
// is missing.
class UnavailableVisa : public Visa {
 public:
  ViStatus viOpenDefaultRM(ViSession* vi) override {
    *vi = 0;
    return VI_ERROR_INV_SETUP;
  }
  ViStatus viOpen(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*) override {
    return VI_ERROR_INV_OBJECT;
  }
  ViStatus viSetAttribute(ViObject, ViAttr, ViAttrState) override { return VI_ERROR_INV_OBJECT; }
  ViStatus viWrite(ViSession, const ViByte*, ViUInt32, ViUInt32*) override {
    return VI_ERROR_INV_OBJECT;
  }
  ViStatus viRead(ViSession, ViByte*, ViUInt32, ViUInt32*) override { return VI_ERROR_INV_OBJECT; }
  ViStatus viStatusDesc(ViObject, ViStatus status, char* desc) override {
    return CopyStatusDescription(status, desc);
  }
  ViStatus viGpibControlREN(ViSession, ViUInt16) override { return VI_ERROR_INV_OBJECT; }
  ViStatus viClose(ViObject) override { return VI_ERROR_INV_OBJECT; }
  QString LastCause() const override { return why_; }

  explicit UnavailableVisa(QString why) : why_(std::move(why)) {}

 private:
  QString why_;
};

VisaBackend Unavailable(const QString& why, const QString& caption) {
  return {std::make_unique<UnavailableVisa>(why), false, why, caption, why};
}

}  // namespace

InterfaceSource ResolveInterface(const QString& commandLine, const QString& environment,
                                 const QString& setting) {
  if (!commandLine.isEmpty()) return {commandLine, InterfaceOrigin::CommandLine};
  if (!environment.isEmpty()) return {environment, InterfaceOrigin::Environment};
  if (!setting.isEmpty()) return {setting, InterfaceOrigin::Setting};
  return {};
}

VisaBackend MakeVisaBackend(const QString& interfaceString) {
  QString error;
  const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(interfaceString, &error);
  if (!choice) return Unavailable(error, QStringLiteral("interface not usable"));
  return MakeVisaBackend(*choice);
}

VisaBackend MakeVisaBackend(const InterfaceChoice& choice) {
  const QString caption = InterfaceCaption(choice);
  switch (choice.kind) {
    case Kind::SimulatedBus:
      return {std::make_unique<SimulatedVisa>(), true, caption, caption, {}};
    case Kind::SimulatedBusFile: {
      QString error;
      if (auto bus = SimulatedVisa::LoadBus(choice.path, &error)) {
        return {std::make_unique<SimulatedVisa>(std::move(*bus)), true, caption, caption, {}};
      }
      const QString why = "simulated bus not usable: " + error;
      return {SimulatedVisa::Broken(), true, why, caption, why};
    }
    case Kind::Vxi11Gateway:
    case Kind::Vxi11Instrument: {
#ifdef CORVLOAD_HAVE_VXI11
      vxi11::Target target;
      target.endpoint.host = choice.host;
      target.endpoint.port = choice.port;
      target.deviceName = choice.deviceName;
      target.singleInstrument = choice.kind == Kind::Vxi11Instrument;
      return {std::make_unique<vxi11::Vxi11Visa>(target),
              false,
              "VXI-11 " + InterfaceString(choice),
              caption,
              {}};
#else
      return Unavailable(InterfaceString(choice) + ": VXI-11 is not available in this build",
                         caption);
#endif
    }
    case Kind::PrologixSerial:
    case Kind::PrologixTcp: {
      auto visa = choice.kind == Kind::PrologixSerial
                      ? MakePrologixSerialVisa(choice.path)
                      : MakePrologixTcpVisa(choice.host, choice.port);
      const QString description = visa->Description();
      return {std::move(visa), false, description, caption, {}};
    }
    case Kind::LinuxGpib: {
      auto visa = std::make_unique<LinuxGpibVisa>(choice.board);
      const QString description = visa->Description();
      return {std::move(visa), false, description, caption, {}};
    }
    case Kind::InstalledVisa:
    case Kind::VisaLibrary:
      break;
  }
  auto system = choice.kind == Kind::InstalledVisa
                    ? std::make_unique<SystemVisa>()
                    : std::make_unique<SystemVisa>(QStringList{choice.path});
  const QString description = system->Description();
  return {std::move(system), false, description, caption, {}};
}

const char kFirstStartHint[] =
    "No interface has been chosen and no VISA library is installed: choose Communication > "
    "Interface…, or \"Simulated instrument\" to try Corvload without hardware.";

InterfaceDetails DescribeInterface(const InterfaceSource& source, const VisaBackend& backend) {
  InterfaceDetails details;
  const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(source.text, nullptr);
  details.text = choice ? InterfaceString(*choice) : source.text;
  details.description = backend.caption.isEmpty() ? backend.description : backend.caption;
  const auto* system = dynamic_cast<const SystemVisa*>(backend.visa.get());
  if (source.origin == InterfaceOrigin::Default && system != nullptr && !system->IsLoaded()) {
    details.hint = QString::fromUtf8(kFirstStartHint);
  }
  return details;
}

VisaBackend MakeVisaBackendFromEnvironment(const QString& commandLine, const QString& setting) {
  return MakeVisaBackend(
      ResolveInterface(commandLine, qEnvironmentVariable(kVisaLibraryVariable), setting).text);
}

}  // namespace corvload
