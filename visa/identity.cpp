/*
 * Runs one `*IDN?` exchange through a Visa: open the manager and the instrument, set the timeout,
 * write, read, close. A failing step becomes an Identity with `ok` false and a text made by
 * Describe, and the steps after it are skipped, except the closing of what was opened. The
 * overload for a VisaBackend settles the backend's error and the timeout first, then hands over to
 * the same exchange.
 */
#include "visa/identity.h"

#include <algorithm>
#include <array>

#include "common/shown_text.h"
#include "visa/status_hex.h"

namespace corvload {

namespace {

// An identity longer than this is cut: it is shown in a label or a report, not stored.
constexpr qsizetype kLongestAnswer = 4096;

// When the backend gives no description, only the eight digits are returned and the cause is left
// out. The last byte is forced to zero so that reading the text stops inside the buffer.
QString Describe(Visa& visa, ViObject object, ViStatus status) {
  std::array<char, VI_FIND_BUFLEN> text{};
  if (visa.viStatusDesc(object, status, text.data()) < 0) return StatusHex8(status);
  text.back() = '\0';
  // The backend's own cause, in the words the failure boxes and corvload-run use.
  const QString cause = visa.LastCause();
  return QString::fromLatin1(text.data()) + " (" + StatusHex8(status) + ')' +
         (cause.isEmpty() ? QString() : "; cause: " + cause);
}

// The answer as one line of text: the line end dropped, other control characters shown as '?'.
QString Printable(const QByteArray& answer) {
  const QString text = ControlsMarked(QString::fromUtf8(answer).trimmed());
  return text.isEmpty() ? QStringLiteral("(an empty answer)") : text;
}

}  // namespace

Identity AskIdentity(Visa& visa, const QByteArray& resource, ViUInt32 timeoutMs) {
  const QString name = QString::fromLatin1(resource);
  ViSession manager = 0;
  ViStatus status = visa.viOpenDefaultRM(&manager);
  if (status < 0) {
    return {false,
            "The VISA resource manager could not be opened: " + Describe(visa, manager, status)};
  }
  ViSession instrument = 0;
  status = visa.viOpen(manager, resource.constData(), VI_NO_LOCK, 0, &instrument);
  if (status < 0) {
    // Built before the manager is closed, as Describe passes it to viStatusDesc.
    Identity failed{false, name + " could not be opened: " + Describe(visa, manager, status)};
    visa.viClose(manager);
    return failed;
  }

  Identity identity;
  // Reads `status` by reference, so it describes the latest call; it has to run before another
  // call overwrites `status`.
  auto fail = [&](const QString& what) {
    identity = {false, what + Describe(visa, instrument, status)};
  };
  QByteArray answer;
  status = visa.viSetAttribute(instrument, VI_ATTR_TMO_VALUE, timeoutMs);
  if (status < 0) {
    fail("The timeout could not be set on " + name + ": ");
  } else {
    static const QByteArray query = "*IDN?\n";
    ViUInt32 written = 0;
    status = visa.viWrite(instrument, reinterpret_cast<const ViByte*>(query.constData()),
                          static_cast<ViUInt32>(query.size()), &written);
    if (status < 0) fail("*IDN? could not be sent to " + name + ": ");
  }
  if (status >= 0) {
    std::array<ViByte, 256> buffer{};
    // Starts as "more to come" so that the loop is entered. An answer of 300 bytes takes two
    // reads, 256 with this status and then 44; 16 full reads reach the limit and end the loop.
    status = VI_SUCCESS_MAX_CNT;
    while (status == VI_SUCCESS_MAX_CNT && answer.size() < kLongestAnswer) {
      ViUInt32 count = 0;
      status = visa.viRead(instrument, buffer.data(), static_cast<ViUInt32>(buffer.size()), &count);
      if (status < 0) break;
      answer.append(reinterpret_cast<const char*>(buffer.data()),
                    static_cast<qsizetype>(std::min<std::size_t>(count, buffer.size())));
    }
    if (status < 0) {
      fail("No answer from " + name + ": ");
    } else {
      identity = {true, Printable(answer.left(kLongestAnswer))};
    }
  }
  // Both, whatever failed: a link left open can lock a gateway's device.
  visa.viClose(instrument);
  visa.viClose(manager);
  return identity;
}

Identity AskIdentity(const VisaBackend& backend, const QByteArray& resource,
                     std::optional<std::int32_t> configuredTimeoutMs) {
  if (!backend.error.isEmpty()) return {false, backend.error};
  const ViUInt32 timeout = configuredTimeoutMs ? static_cast<ViUInt32>(*configuredTimeoutMs)
                                               : kIdentifyFallbackTimeoutMs;
  return AskIdentity(*backend.visa, resource, timeout);
}

}  // namespace corvload
