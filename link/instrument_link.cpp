#include "link/instrument_link.h"

#include <cmath>

#include "link/comm_settings.h"
#include "link/parse_leading_number.h"
#include "runner/run_toolkit.h"

namespace corvload {

namespace {
constexpr char kErrorQuery[] = ":syst:err?";
constexpr ViUInt32 kErrorQueryLength = sizeof(kErrorQuery) - 1;
}  // namespace

QByteArray ResourceNameFor(const QString& addressText) {
  // Whole numbers print without fraction or exponent; others in the general short form.
  const double address = ParseLeadingNumber(addressText);
  QByteArray number = QByteArray::number(address, 'g', 15);
  if (std::isfinite(address) && address == std::trunc(address) && std::fabs(address) < 1e15) {
    number = QByteArray::number(static_cast<long long>(address));
  }
  return "GPIB0::" + number + "::INSTR";
}

std::optional<std::int32_t> TimeoutValueFor(const QString& timeoutText) {
  const double rounded = std::nearbyint(ParseLeadingNumber(timeoutText));  // ties to even
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

void ShowCommunicationFailure(RunToolkit& toolkit) {
  toolkit.Beep();
  toolkit.ShowMessageBox(
      "An error ocurred during communication!\r\nGo to Communication menu, and check the settings.",
      "Error", BoxIcon::Critical);
}

void InstrumentLink::InitializeComm() {
  state_.LastStatus = visa_.viOpenDefaultRM(&state_.DefaultRM);
  if (state_.LastStatus < 0) return ShowCommunicationFailure(toolkit_);

  state_.ResourceName = ResourceNameFor(settings_.AddressText());
  state_.LastStatus = visa_.viOpen(state_.DefaultRM, state_.ResourceName.constData(), VI_NO_LOCK, 0,
                                   &state_.InstrSession);
  if (state_.LastStatus < 0) return ShowCommunicationFailure(toolkit_);

  const std::optional<std::int32_t> timeout = TimeoutValueFor(settings_.TimeoutText());
  if (!timeout) {
    toolkit_.Beep();
    toolkit_.ShowMessageBox("Overflow", "Error during Unitialization\r\nGoodbye.",
                            BoxIcon::Critical);
    return;
  }
  state_.LastStatus = visa_.viSetAttribute(state_.InstrSession, VI_ATTR_TMO_VALUE,
                                           static_cast<std::uint32_t>(*timeout));
  if (state_.LastStatus < 0) return ShowCommunicationFailure(toolkit_);
  state_.SessionClosed = false;
}

void InstrumentLink::UnInitializeComm() {
  state_.LastStatus = visa_.viClose(state_.InstrSession);
  if (state_.LastStatus < 0) return ShowCommunicationFailure(toolkit_);
  state_.LastStatus = visa_.viClose(state_.DefaultRM);
  if (state_.LastStatus < 0) return ShowCommunicationFailure(toolkit_);
  state_.SessionClosed = true;
}

void InstrumentLink::SendCommandLine(const QByteArray& line) {
  state_.LastStatus =
      visa_.viWrite(state_.InstrSession, reinterpret_cast<const ViByte*>(line.constData()),
                    static_cast<ViUInt32>(line.size()), &state_.RetCount);
}

ViStatus InstrumentLink::QueryInstrumentError() {
  state_.LastStatus =
      visa_.viWrite(state_.InstrSession, reinterpret_cast<const ViByte*>(kErrorQuery),
                    kErrorQueryLength, &state_.RetCount);
  const ViStatus writeStatus = state_.LastStatus;
  state_.LastStatus = visa_.viRead(state_.InstrSession, state_.ReplyBuffer.data(),
                                   static_cast<ViUInt32>(kReplyBufferSize), &state_.RetCount);
  return writeStatus < 0 ? writeStatus : state_.LastStatus;
}

void InstrumentLink::DescribeStatus() {
  visa_.viStatusDesc(state_.InstrSession, state_.LastStatus, state_.StatusText.chars());
}

QString InstrumentLink::StatusDescription() const {
  return QString::fromLocal8Bit(state_.StatusText.UntilNul());
}

void InstrumentLink::ReturnToLocal() {
  state_.LastStatus = visa_.viGpibControlREN(state_.InstrSession, VI_GPIB_REN_DEASSERT_GTL);
}

}  // namespace corvload
