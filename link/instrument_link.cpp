/*
 * Runs one instrument session through VISA: Open gets the resource manager, the instrument and the
 * timeout in that order, and undoes its steps when a later one fails. The other calls use the
 * stored handles without looking at open_, so they need an Open that succeeded. Open, Close,
 * WriteLine and ReturnToLocal record a failure in failure_, while QueryError and ReadAnswer report
 * theirs only in the answer they return and in lastStatus_. Both of these fix a deadline first and
 * then drain a long message through ReadRest.
 */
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
// sizeof counts the terminating NUL, which must not go out on the bus: 11 - 1 = 10 bytes.
constexpr ViUInt32 kErrorQueryLength = sizeof(kErrorQuery) - 1;
// The size of each read after the first of a long answer.
constexpr ViUInt32 kPartSize = 4096;
}  // namespace

InstrumentLink::InstrumentLink(Visa& visa, Clock clock) : visa_(visa), clock_(std::move(clock)) {
  // Calling an empty std::function throws, and Deadline and ReadRest call the clock unchecked.
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

QByteArray ResourceNameFor(const QString& addressText) {
  // Whole numbers print without fraction or exponent; others in the general short form.
  const double address = ParseLeadingNumber(addressText);
  QByteArray number = QByteArray::number(address, 'g', 15);
  // Casting a NaN, an infinity or a value beyond long long is undefined, so those stay in the 'g'
  // form; 7 passes the test and prints as "7".
  if (std::isfinite(address) && address == std::trunc(address) && std::fabs(address) < 1e15) {
    number = QByteArray::number(static_cast<long long>(address));
  }
  return GpibResourceName(number);
}

std::optional<std::int32_t> TimeoutValueFor(const QString& timeoutText) {
  const double rounded = std::nearbyint(ParseLeadingNumber(timeoutText));  // ties to even
  // Negating the in-range test refuses a NaN too, since its comparisons are false. 2.5 has become
  // 2 by now, and -0.4 has become a negative zero, which passes as 0.
  if (!(rounded >= 0.0 && rounded <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

void InstrumentLink::Failed(const QString& action, ViStatus status) {
  // No viStatusDesc here: a failure costs the instrument no call it did not cost before.
  failure_ = FailureCause{
      action, QString::fromLatin1(resourceName_), interface_, status, QString(), visa_.LastCause()};
}

void InstrumentLink::Refused(const QString& action, const QString& why) {
  // The empty status tells a refused setting from a VISA call that failed.
  failure_ = FailureCause{
      action, QString::fromLatin1(resourceName_), interface_, std::nullopt, QString(), why};
}

OpenOutcome InstrumentLink::Open(const CommTexts& texts) {
  failure_ = FailureCause{};
  // Cleared before the checks, so a refused setting is not reported under the previous session's
  // resource name.
  resourceName_.clear();
  // A value typed by hand into the settings file is refused before anything is opened. A
  // negative or too large timeout keeps its own box, after the instrument was reached.
  const QString checking = QStringLiteral("checking the communication settings");
  if (const QString why = GpibAddressProblem(texts.address); !why.isEmpty()) {
    Refused(checking, why);
    return {OpenFailure::SettingRefused, VI_SUCCESS};
  }
  // Catches a timeout that the lenient reader accepts and the strict one does not: "0" stops here,
  // before any VISA call. "-5" fails both readers, so it passes this test and is refused after
  // viOpen.
  if (TimeoutValueFor(texts.timeout) && !TimeoutMsValue(texts.timeout)) {
    Refused(checking, TimeoutProblem(texts.timeout));
    return {OpenFailure::SettingRefused, VI_SUCCESS};
  }

  resourceName_ = ResourceNameFor(texts.address);
  const QString resource = QString::fromLatin1(resourceName_);
  lastStatus_ = visa_.viOpenDefaultRM(&resourceManager_);
  if (lastStatus_ < 0) {
    Failed(QStringLiteral("opening the VISA resource manager"), lastStatus_);
    return {OpenFailure::ResourceManager, lastStatus_};
  }

  auto closeResourceManager = [this] { visa_.viClose(resourceManager_); };
  lastStatus_ =
      visa_.viOpen(resourceManager_, resourceName_.constData(), VI_NO_LOCK, 0, &instrument_);
  if (lastStatus_ < 0) {
    const ViStatus status = lastStatus_;
    Failed("opening " + resource, status);
    // The status of this close is dropped: lastStatus_ and the outcome keep the one from viOpen.
    closeResourceManager();
    return {OpenFailure::Instrument, status};
  }

  // The instrument goes first, because closing a resource manager session also closes the sessions
  // opened through it and would leave instrument_ stale.
  auto closeBoth = [this] {
    visa_.viClose(instrument_);
    visa_.viClose(resourceManager_);
  };
  const std::optional<std::int32_t> timeout = TimeoutValueFor(texts.timeout);
  if (!timeout) {
    closeBoth();
    Refused(checking, TimeoutProblem(texts.timeout));
    return {OpenFailure::TimeoutRefused, VI_SUCCESS};
  }
  lastStatus_ =
      visa_.viSetAttribute(instrument_, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(*timeout));
  if (lastStatus_ < 0) {
    const ViStatus status = lastStatus_;
    Failed("setting the timeout of " + resource + " to " + QString::number(*timeout) + " ms",
           status);
    closeBoth();
    return {OpenFailure::SetTimeout, status};
  }
  // Kept only once VISA has accepted the value, since Deadline builds on it.
  timeout_ = std::chrono::milliseconds(*timeout);
  open_ = true;
  return {};
}

ViStatus InstrumentLink::Close() {
  const ViStatus instrument = visa_.viClose(instrument_);
  const QString resource = QString::fromLatin1(resourceName_);
  if (instrument < 0) Failed("closing " + resource, instrument);
  const ViStatus manager = visa_.viClose(resourceManager_);
  // A manager failure is recorded only when the instrument closed well, so LastFailure and the
  // returned status speak of the same call.
  if (instrument >= 0 && manager < 0) {
    Failed(QStringLiteral("closing the VISA resource manager"), manager);
  }
  // Closed either way: a handle that failed to close is not one to write to again.
  open_ = false;
  lastStatus_ = instrument < 0 ? instrument : manager;
  return lastStatus_;
}

ViStatus InstrumentLink::WriteLine(const QByteArray& line) {
  ViUInt32 written = 0;
  lastStatus_ = visa_.viWrite(instrument_, reinterpret_cast<const ViByte*>(line.constData()),
                              static_cast<ViUInt32>(line.size()), &written);
  if (lastStatus_ < 0) {
    Failed("writing a line to " + QString::fromLatin1(resourceName_), lastStatus_);
  }
  return lastStatus_;
}

std::chrono::steady_clock::time_point InstrumentLink::Deadline() const {
  // With a timeout of 10000 ms the deadline lies 12 seconds after this call.
  return clock_() + timeout_ + kQueryDeadlineMargin;
}

InstrumentLink::ReadEnd InstrumentLink::ReadRest(ViStatus first,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 const std::function<void(QByteArrayView)>& keep) {
  std::array<ViByte, kPartSize> part{};
  ViStatus status = first;
  // VI_SUCCESS_MAX_CNT means that the read stopped at a full buffer and more may wait; another
  // success status ends the message. After a first read of 4096 bytes, an answer of 9000 takes two
  // more turns, for 4096 and 808 bytes. A first status that already ended the message makes no
  // read at all.
  while (status == VI_SUCCESS_MAX_CNT) {
    // The status is still a success here, so only the false in `ended` tells the caller that the
    // answer was cut short.
    if (clock_() >= deadline) return {status, false};
    ViUInt32 count = 0;
    status = visa_.viRead(instrument_, part.data(), kPartSize, &count);
    if (status >= 0) {
      keep(QByteArrayView(part.data(), std::min<ViUInt32>(count, kPartSize)));
    }
  }
  return {status, status >= 0};
}

QueryAnswer InstrumentLink::QueryError() {
  QueryAnswer answer;
  const auto deadline = Deadline();
  ViUInt32 count = 0;
  lastStatus_ = visa_.viWrite(instrument_, reinterpret_cast<const ViByte*>(kErrorQuery),
                              kErrorQueryLength, &count);
  if (lastStatus_ < 0) {
    answer.status = lastStatus_;
    answer.writeFailed = true;
    return answer;
  }
  answer.reply.FillBlanks();
  count = 0;
  lastStatus_ = visa_.viRead(instrument_, answer.reply.data(),
                             static_cast<ViUInt32>(kReplyBufferSize), &count);
  answer.status = lastStatus_;
  answer.length = std::min<ViUInt32>(count, static_cast<ViUInt32>(kReplyBufferSize));
  // Bytes that came before a failure, such as a timeout halfway, do not count as an answer.
  // `ended` stays true after a failed first read, unlike in ReadAnswer, so the status has to be
  // looked at first.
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
    // The room left shrinks to 0 but not below: sixteen full parts of 4096 bytes make 65536, and
    // the seventeenth adds nothing while the reading goes on.
    answer.bytes.append(part.first(std::min(part.size(), kMaxKeptAnswer - answer.bytes.size())));
  };
  std::array<ViByte, kPartSize> first{};
  ViUInt32 count = 0;
  lastStatus_ = visa_.viRead(instrument_, first.data(), kPartSize, &count);
  answer.status = lastStatus_;
  if (answer.status < 0) {
    answer.ended = false;
    return answer;
  }
  keep(QByteArrayView(first.data(), std::min<ViUInt32>(count, kPartSize)));
  answer.ended = ReadRest(answer.status, deadline, keep).ended;
  return answer;
}

ViStatus InstrumentLink::ReturnToLocal() {
  lastStatus_ = visa_.viGpibControlREN(instrument_, VI_GPIB_REN_DEASSERT_GTL);
  if (lastStatus_ < 0) {
    Failed("sending GTL and deasserting REN on " + QString::fromLatin1(resourceName_), lastStatus_);
  }
  return lastStatus_;
}

QString InstrumentLink::Describe(ViStatus status) {
  FixedText<kReplyBufferSize> description;
  // The result is not put in lastStatus_, so describing a status does not replace it.
  if (visa_.viStatusDesc(instrument_, status, description.chars()) < 0) {
    return StatusHex8(status);
  }
  return QString::fromLocal8Bit(description.UntilNul());
}

}  // namespace corvload
