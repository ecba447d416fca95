#include "runner/run_context.h"

#include <QStringDecoder>
#include <algorithm>

#include "link/instrument_link.h"
#include "link/parse_leading_number.h"
#include "link/status_hex.h"
#include "runner/run_boxes.h"
#include "runner/run_toolkit.h"

namespace corvload {

void MessageWrite(RunWindow& window, const QByteArray& message) {
  window.PrependEntry(Pane::Commands, message);
}

void ErrorWrite(RunWindow& window, const QByteArray& message) {
  window.PrependEntry(Pane::Errors, message);
}

void ClearMessage(RunWindow& window) {
  window.ClearPane(Pane::Commands);
  window.ClearPane(Pane::Errors);
}

void PauseUntil(RunToolkit& toolkit, std::chrono::steady_clock::time_point deadline) {
  const auto now = toolkit.Now();
  if (now < deadline) toolkit.Pause(deadline - now);
}

QString DisplayText(const QByteArray& record, qsizetype spare) {
  const auto shown = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x20 && u != 0x7F) || c == '\t';
  };
  // Most entries hold nothing to drop and are converted as they are; the others are filtered
  // in one pass rather than appended byte by byte.
  QByteArray kept;
  QByteArrayView bytes(record);
  if (!std::all_of(record.begin(), record.end(), shown)) {
    kept.resize(record.size());
    kept.truncate(std::copy_if(record.begin(), record.end(), kept.begin(), shown) - kept.begin());
    bytes = kept;
  }
  // Decoded straight into a string with the spare room, as fromLocal8Bit would decode it. Local
  // 8-bit text is UTF-8 to Qt outside Windows; named so, it is decoded without a second copy.
#if defined(Q_OS_WIN)
  QStringDecoder decode(QStringDecoder::System, QStringDecoder::Flag::Stateless);
#else
  QStringDecoder decode(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
#endif
  QString text(decode.requiredSpace(bytes.size()) + spare, Qt::Uninitialized);
  text.truncate(decode.appendToBuffer(text.data(), bytes) - text.constData());
  return text;
}

QByteArray ErrorRecord(int lineNumber, const QByteArray& detail) {
  return "Line #: " + QByteArray::number(lineNumber) + " Error: " + detail;
}

QByteArray NoReplyDetail(std::int32_t status) {
  return "no reply to :syst:err? (" + StatusHex8(status).toLatin1() + ")";
}

QByteArray EmptyReplyDetail() { return "empty reply to :syst:err?"; }

QByteArray WriteFailedDetail(std::int32_t status) {
  return "write failed (" + StatusHex8(status).toLatin1() + ")";
}

ErrorQueueReport DrainErrorQueue(RunContext& run) {
  ErrorQueueReport report;
  for (int query = 0; query <= kMaxRepeatedQueries; ++query) {
    const QueryAnswer answer = run.link.QueryError();
    if (answer.status < 0 || answer.length == 0) {
      report.details << (answer.status < 0 ? NoReplyDetail(answer.status) : EmptyReplyDetail());
      report.answered = false;
      break;
    }
    const FixedText<kReplyBufferSize>& reply = run.state.ReplyBuffer;
    if (ParseLeadingNumber(reply.Left(answer.length)) == 0) break;
    report.details << reply.Left(24);
  }
  return report;
}

ControlSnapshot::ControlSnapshot(const RunWindow& window) {
  for (std::size_t i = 0; i < kRunControls.size(); ++i) {
    enabled_[i] = window.IsEnabled(kRunControls[i]);
  }
}

void ControlSnapshot::Restore(RunWindow& window) const {
  for (std::size_t i = 0; i < kRunControls.size(); ++i) {
    window.SetEnabled(kRunControls[i], enabled_[i]);
  }
}

void SetStoppedControls(RunWindow& window) {
  window.SetEnabled(Control::cmdReset, true);
  window.SetEnabled(Control::cmdExit, true);
  window.SetEnabled(Control::cmdSend, false);
  window.SetEnabled(Control::cmdStep, false);
  window.SetEnabled(Control::cmdStop, false);
  window.SetEnabled(Control::optAutomatic, false);
  window.SetEnabled(Control::optSingleStep, false);
}

bool OpenSession(RunContext& run) {
  if (run.link.IsOpen()) CloseSession(run);
  const OpenOutcome outcome = run.link.Open(run.commTexts ? run.commTexts() : CommTexts{});
  if (outcome.ok()) return true;
  if (outcome.failure == OpenFailure::TimeoutRefused) {
    ShowTimeoutOverflow(run.toolkit);
  } else {
    ShowCommunicationFailure(run.toolkit);
  }
  return false;
}

void CloseSession(RunContext& run) {
  if (run.link.Close() < 0) ShowCommunicationFailure(run.toolkit);
}

}  // namespace corvload
