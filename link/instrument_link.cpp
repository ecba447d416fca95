#include "link/instrument_link.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/parse_leading_number.h"
#include "link/comm_checks.h"
#include "visa/gpib_resource.h"
#include "visa/status_hex.h"

namespace corvload {

namespace {
constexpr char kErrorQuery[] = ":syst:err?";
constexpr ViUInt32 kErrorQueryLength = sizeof(kErrorQuery) - 1;
// The size of each read after the first of a long answer.
constexpr ViUInt32 kPartSize = 4096;
}  // namespace

InstrumentLink::InstrumentLink(Visa& visa, LinkState& state, Clock clock)
    : visa_(visa), state_(state), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

QByteArray ResourceNameFor(const QString& addressText) {
  // Whole numbers print without fraction or exponent; others in the general short form.
  const double address = ParseLeadingNumber(addressText);
  QByteArray number = QByteArray::number(address, 'g', 15);
  if (std::isfinite(address) && address == std::trunc(address) && std::fabs(address) < 1e15) {
    number = QByteArray::number(static_cast<long long>(address));
  }
  return GpibResourceName(number);
}

std::optional<std::int32_t> TimeoutValueFor(const QString& timeoutText) {
  const double rounded = std::nearbyint(ParseLeadingNumber(timeoutText));  // ties to even
  if (!(rounded >= 0.0 && rounded <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

void InstrumentLink::Failed(const QString& action, ViStatus status) {
  // No viStatusDesc here: a failure costs the instrument no call it did not cost before.
  failure_ = FailureCause{action,     QString::fromLatin1(state_.ResourceName),
                          interface_, status,
                          QString(),  visa_.LastCause()};
}

void InstrumentLink::Refused(const QString& action, const QString& why) {
  failure_ = FailureCause{
      action, QString::fromLatin1(state_.ResourceName), interface_, std::nullopt, QString(), why};
}

OpenOutcome InstrumentLink::Open(const CommTexts& texts) {
  failure_ = FailureCause{};
  state_.ResourceName.clear();
  // A value typed by hand into the settings file is refused before anything is opened. A
  // negative or too large timeout keeps its own box, after the instrument was reached.
  const QString checking = QStringLiteral("checking the communication settings");
  if (const QString why = GpibAddressProblem(texts.address); !why.isEmpty()) {
    Refused(checking, why);
    return {OpenFailure::SettingRefused, VI_SUCCESS};
  }
  if (TimeoutValueFor(texts.timeout) && !TimeoutMsValue(texts.timeout)) {
    Refused(checking, TimeoutProblem(texts.timeout));
    return {OpenFailure::SettingRefused, VI_SUCCESS};
  }

  state_.ResourceName = ResourceNameFor(texts.address);
  const QString resource = QString::fromLatin1(state_.ResourceName);
  state_.LastStatus = visa_.viOpenDefaultRM(&state_.DefaultRM);
  if (state_.LastStatus < 0) {
    Failed(QStringLiteral("opening the VISA resource manager"), state_.LastStatus);
    return {OpenFailure::ResourceManager, state_.LastStatus};
  }

  auto closeResourceManager = [this] { visa_.viClose(state_.DefaultRM); };
  state_.LastStatus = visa_.viOpen(state_.DefaultRM, state_.ResourceName.constData(), VI_NO_LOCK, 0,
                                   &state_.InstrSession);
  if (state_.LastStatus < 0) {
    const ViStatus status = state_.LastStatus;
    Failed("opening " + resource, status);
    closeResourceManager();
    return {OpenFailure::Instrument, status};
  }

  auto closeBoth = [this] {
    visa_.viClose(state_.InstrSession);
    visa_.viClose(state_.DefaultRM);
  };
  const std::optional<std::int32_t> timeout = TimeoutValueFor(texts.timeout);
  if (!timeout) {
    closeBoth();
    Refused(checking, TimeoutProblem(texts.timeout));
    return {OpenFailure::TimeoutRefused, VI_SUCCESS};
  }
  state_.LastStatus = visa_.viSetAttribute(state_.InstrSession, VI_ATTR_TMO_VALUE,
                                           static_cast<ViAttrState>(*timeout));
  if (state_.LastStatus < 0) {
    const ViStatus status = state_.LastStatus;
    Failed("setting the timeout of " + resource + " to " + QString::number(*timeout) + " ms",
           status);
    closeBoth();
    return {OpenFailure::SetTimeout, status};
  }
  timeout_ = std::chrono::milliseconds(*timeout);
  state_.SessionClosed = false;
  return {};
}

ViStatus InstrumentLink::Close() {
  const ViStatus instrument = visa_.viClose(state_.InstrSession);
  const QString resource = QString::fromLatin1(state_.ResourceName);
  if (instrument < 0) Failed("closing " + resource, instrument);
  const ViStatus manager = visa_.viClose(state_.DefaultRM);
  if (instrument >= 0 && manager < 0) {
    Failed(QStringLiteral("closing the VISA resource manager"), manager);
  }
  // Closed either way: a handle that failed to close is not one to write to again.
  state_.SessionClosed = true;
  state_.LastStatus = instrument < 0 ? instrument : manager;
  return state_.LastStatus;
}

ViStatus InstrumentLink::WriteLine(const QByteArray& line) {
  state_.LastStatus =
      visa_.viWrite(state_.InstrSession, reinterpret_cast<const ViByte*>(line.constData()),
                    static_cast<ViUInt32>(line.size()), &state_.RetCount);
  if (state_.LastStatus < 0) {
    Failed("writing a line to " + QString::fromLatin1(state_.ResourceName), state_.LastStatus);
  }
  return state_.LastStatus;
}

std::chrono::steady_clock::time_point InstrumentLink::Deadline() const {
  return clock_() + timeout_ + kQueryDeadlineMargin;
}

InstrumentLink::ReadEnd InstrumentLink::ReadRest(ViStatus first,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 const std::function<void(QByteArrayView)>& keep) {
  std::array<ViByte, kPartSize> part{};
  ViStatus status = first;
  while (status == VI_SUCCESS_MAX_CNT) {
    if (clock_() >= deadline) return {status, false};
    ViUInt32 count = 0;
    status = visa_.viRead(state_.InstrSession, part.data(), kPartSize, &count);
    if (status >= 0) {
      keep(QByteArrayView(part.data(), std::min<ViUInt32>(count, kPartSize)));
    }
  }
  return {status, status >= 0};
}

QueryAnswer InstrumentLink::QueryError() {
  QueryAnswer answer;
  const auto deadline = Deadline();
  state_.LastStatus =
      visa_.viWrite(state_.InstrSession, reinterpret_cast<const ViByte*>(kErrorQuery),
                    kErrorQueryLength, &state_.RetCount);
  if (state_.LastStatus < 0) {
    answer.status = state_.LastStatus;
    answer.writeFailed = true;
    return answer;
  }
  state_.ReplyBuffer.FillBlanks();
  state_.RetCount = 0;
  state_.LastStatus = visa_.viRead(state_.InstrSession, state_.ReplyBuffer.data(),
                                   static_cast<ViUInt32>(kReplyBufferSize), &state_.RetCount);
  answer.status = state_.LastStatus;
  answer.length = std::min<ViUInt32>(state_.RetCount, static_cast<ViUInt32>(kReplyBufferSize));
  if (answer.status < 0) answer.length = 0;

  // The rest of an answer longer than the buffer goes.
  answer.ended =
      answer.status < 0 || ReadRest(answer.status, deadline, [](QByteArrayView) {}).ended;
  return answer;
}

LineAnswer InstrumentLink::ReadAnswer() {
  LineAnswer answer;
  const auto deadline = Deadline();
  const auto keep = [&answer](QByteArrayView part) {
    answer.bytes.append(part.first(std::min(part.size(), kMaxKeptAnswer - answer.bytes.size())));
  };
  std::array<ViByte, kPartSize> first{};
  ViUInt32 count = 0;
  state_.LastStatus = visa_.viRead(state_.InstrSession, first.data(), kPartSize, &count);
  answer.status = state_.LastStatus;
  if (answer.status < 0) {
    answer.ended = false;
    return answer;
  }
  keep(QByteArrayView(first.data(), std::min<ViUInt32>(count, kPartSize)));
  answer.ended = ReadRest(answer.status, deadline, keep).ended;
  return answer;
}

ViStatus InstrumentLink::ReturnToLocal() {
  state_.LastStatus = visa_.viGpibControlREN(state_.InstrSession, VI_GPIB_REN_DEASSERT_GTL);
  if (state_.LastStatus < 0) {
    Failed("sending GTL and deasserting REN on " + QString::fromLatin1(state_.ResourceName),
           state_.LastStatus);
  }
  return state_.LastStatus;
}

QString InstrumentLink::Describe(ViStatus status) {
  state_.StatusText = FixedText<kReplyBufferSize>();
  if (visa_.viStatusDesc(state_.InstrSession, status, state_.StatusText.chars()) < 0) {
    return StatusHex8(status);
  }
  return QString::fromLocal8Bit(state_.StatusText.UntilNul());
}

}  // namespace corvload
