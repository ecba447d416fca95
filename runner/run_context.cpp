/*
 * Carries the steps that runs share: entries in the panes, reading a line's reply, opening and
 * closing the session, and telling the observer the end. After a line is written, CollectReply
 * reads the answer to a query line and then empties the error queue through DrainErrorQueue, whose
 * replies ReadErrorQueueAnswer sorts; OutcomeOf turns the details into the line's outcome. Records
 * are kept as bytes, and DisplayText decodes them for the screen. LinesTold and LineCount in the
 * shared state tell FinishObservedRun which lines were never reached.
 */
#include "runner/run_context.h"

#include <QStringDecoder>
#include <algorithm>
#include <utility>

#include "common/shown_text.h"
#include "instruments/scpi_instrument.h"
#include "link/instrument_link.h"
#include "runner/run_boxes.h"
#include "runner/run_observer.h"
#include "runner/run_toolkit.h"
#include "visa/status_hex.h"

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
  const auto shown = [](char c) { return IsShownByte(c, KeptControls::Tab); };
  // Most entries hold nothing to drop and are converted as they are; the others are filtered
  // in one pass rather than appended byte by byte.
  QByteArray kept;
  // Views either the record or the filtered copy, which is why kept is declared outside the
  // branch: it must outlive the decoding below.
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
  // requiredSpace is an upper bound, so the string starts too long and unfilled; cutting it to
  // what was written keeps the spare room as capacity.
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

QByteArray NoAnswerDetail() { return "no answer to the query"; }

namespace {
QByteArray UnendedReplyDetail() { return "answer to :syst:err? did not end in time"; }
QByteArray UnendedAnswerDetail() { return "answer to the query did not end in time"; }
QByteArray UnexpectedReplyDetail(QByteArrayView answer) {
  return "unexpected reply to :syst:err?: " +
         VisibleControls(answer.first(std::min<qsizetype>(answer.size(), 24)));
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

QByteArray PendingErrorRecord(const QByteArray& detail) { return "Before line 1 Error: " + detail; }

QByteArray VisibleControls(QByteArrayView bytes) { return Escaped(bytes, EscapeStyle::Record); }

// Takes off one line end at most: 1.0 CR LF becomes 1.0, while of two LFs the first stays.
QByteArray WithoutLineEnd(QByteArrayView answer) {
  if (answer.endsWith('\n')) answer.chop(1);
  if (answer.endsWith('\r')) answer.chop(1);
  return answer.toByteArray();
}

QByteArray AnsweredLineEntry(const QByteArray& line, const QByteArray& answer) {
  return line + "  \xE2\x86\x92  " + VisibleControls(WithoutLineEnd(answer));
}

// An empty or blank line is no comment, nor is one with text before the '#', such as *RST # x.
bool IsCommentLine(const QByteArray& line) {
  for (const char c : line) {
    if (c == '#') return true;
    if (!IsBlank(c) && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return false;
}

// +0,"No error" reads as NoError, -113,"Undefined header" as Error, and 0.5 as Unexpected because
// a point follows the digits. No digits at all, as in an empty answer, is Unexpected too.
ErrorQueueReading ReadErrorQueueAnswer(QByteArrayView answer) {
  while (!answer.isEmpty() && QByteArrayView(" \t\r\n").contains(answer.back())) answer.chop(1);
  qsizetype i = 0;
  while (i < answer.size() && IsBlank(answer[i])) ++i;
  if (i < answer.size() && (answer[i] == '+' || answer[i] == '-')) ++i;
  const qsizetype digits = i;
  // Zero is judged digit by digit rather than by converting the number, so a long run of digits
  // cannot overflow.
  bool zero = true;
  for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
    zero = zero && answer[i] == '0';
  }
  if (i == digits || (i < answer.size() && answer[i] != ',')) return ErrorQueueReading::Unexpected;
  return zero ? ErrorQueueReading::NoError : ErrorQueueReading::Error;
}

ErrorQueueDrain DrainErrorQueue(RunContext& run) {
  ErrorQueueDrain drained;
  // One query plus 32 repeats: at most 33 errors are read here, and reaching the bound adds no
  // detail.
  for (int query = 0; query <= kMaxRepeatedQueries; ++query) {
    const QueryAnswer answer = run.link.QueryError();
    if (answer.status < 0 || answer.length == 0 || !answer.ended) {
      drained.details << (answer.status < 0    ? NoReplyDetail(answer.status)
                          : answer.length == 0 ? EmptyReplyDetail()
                                               : UnendedReplyDetail());
      drained.answered = false;
      break;
    }
    const FixedText<kReplyBufferSize>& reply = answer.reply;
    const QByteArray text = reply.Left(answer.length);
    const ErrorQueueReading reading = ReadErrorQueueAnswer(text);
    if (reading == ErrorQueueReading::NoError) break;
    if (reading == ErrorQueueReading::Unexpected) {
      // answered stays true here: something came back, so OutcomeOf makes this an Error, not a
      // NoReply.
      drained.details << UnexpectedReplyDetail(text);
      break;
    }
    drained.details << reply.Left(24);
  }
  return drained;
}

LineReply CollectReply(RunContext& run, const QByteArray& line) {
  LineReply reply;
  QList<QByteArray> answerDetails;
  // The answer is read before the error query goes out: an IEEE 488.2 instrument sent a new query
  // drops an unread answer and queues an error of its own.
  if (ScpiInstrument::IsQueryMessage(line)) {
    const LineAnswer answer = run.link.ReadAnswer();
    if (answer.status < 0) {
      answerDetails << NoAnswerDetail();
    } else {
      reply.answer = answer.bytes;
      run.window.ReplaceNewestEntry(Pane::Commands, AnsweredLineEntry(line, answer.bytes));
      // An answer cut short is still kept and shown; the detail added here makes the line an
      // Error.
      if (!answer.ended) answerDetails << UnendedAnswerDetail();
    }
  }
  reply.queue = DrainErrorQueue(run);
  reply.queue.details = answerDetails + reply.queue.details;
  return reply;
}

void DrainPendingErrors(RunContext& run) {
  run.state.PendingErrors.clear();
  const ErrorQueueDrain drained = DrainErrorQueue(run);
  for (const QByteArray& detail : drained.details) {
    const QByteArray record = PendingErrorRecord(detail);
    run.state.PendingErrors << record;
    ErrorWrite(run.window, record);
  }
  if (run.observer && !drained.details.isEmpty()) run.observer->ErrorsPending(drained.details);
}

LineOutcome OutcomeOf(const ErrorQueueDrain& drained) {
  if (drained.details.isEmpty()) return LineOutcome::Ok;
  // A timeout alone is NoReply; two errors and then a timeout make three details, so the line is
  // an Error.
  return !drained.answered && drained.details.size() == 1 ? LineOutcome::NoReply
                                                          : LineOutcome::Error;
}

void FinishObservedRun(RunContext& run, RunVerdict verdict) {
  RunState& state = run.state;
  const int told = std::exchange(state.LinesTold, state.LineCount);
  if (!run.observer) return;
  for (int i = told; i < state.LineCount; ++i) {
    run.observer->LineFinished({i + 1, state.ScriptLines[i], LineOutcome::NotSent, {}, {}});
  }
  run.observer->RunFinished(verdict);
}

QList<QByteArray> SummaryRecords(const RunState& state) {
  return state.PendingErrors + state.ErrorReport;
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
  // A failed close shows its box but does not keep the new session from being tried.
  if (run.link.IsOpen()) CloseSession(run);
  // The texts are asked for at each opening; the function is tested first because calling an empty
  // one would throw.
  const OpenOutcome outcome = run.link.Open(run.commTexts ? run.commTexts() : CommTexts{});
  if (outcome.ok()) return true;
  if (outcome.failure == OpenFailure::TimeoutRefused) {
    ShowTimeoutOverflow(run.toolkit, run.link.LastFailure());
  } else {
    ShowCommunicationFailure(run.toolkit, run.link.LastFailure());
  }
  return false;
}

bool CloseSession(RunContext& run) {
  // VISA errors are negative; warnings are positive and count as closed.
  if (run.link.Close() >= 0) return true;
  ShowCommunicationFailure(run.toolkit, run.link.LastFailure());
  return false;
}

}  // namespace corvload
