/*
 * Each VISA call becomes a record that goes through Finish, which stores it, asks the test's
 * result function for a status and journals it. Script lines decide what later reads return: the
 * last write other than the error query selects a list of answers, and a counter walks through
 * that list. Until the first such write after viOpen, reads draw on pending instead.
 */
#include "support/fake_visa.h"

#include <cstring>

#include "visa/status_hex.h"

namespace corvload::testing {

QStringList Journal::Only(const QString& prefix) const {
  QStringList out;
  for (const QString& e : entries) {
    if (e.startsWith(prefix)) out << e;
  }
  return out;
}

QList<QByteArray> FakeVisa::Writes() const {
  QList<QByteArray> out;
  for (const VisaCall& c : calls) {
    if (c.function == "viWrite") out << c.bytes;
  }
  return out;
}

// The record is stored before result runs, so result finds the current call last in calls. The
// callback runs after the entry is added, so whatever it journals follows the call that triggered
// it. Only a negative status is an error; a positive one, a VISA warning, is journalled without
// its code.
ViStatus FakeVisa::Finish(const VisaCall& call, const QString& entry) {
  calls.push_back(call);
  const ViStatus status = result(call);
  journal_.Add(status < 0 ? entry + " -> " + StatusHexText(status) : entry);
  if (during) during(call);
  return status;
}

ViStatus FakeVisa::viOpenDefaultRM(ViSession* vi) {
  const ViStatus status = Finish({"viOpenDefaultRM"}, "viOpenDefaultRM");
  if (status >= 0) *vi = nextRm_++;
  return status;
}

ViStatus FakeVisa::viOpen(ViSession sesn, const char* rsrcName, ViAccessMode, ViUInt32,
                          ViSession* vi) {
  VisaCall call{"viOpen", sesn, rsrcName};
  const ViStatus status =
      Finish(call, QString("viOpen %1 %2").arg(sesn).arg(QString::fromLatin1(rsrcName)));
  if (status >= 0) *vi = nextInstrument_++;
  lineWritten_ = false;
  queriesSinceLine_ = 0;
  return status;
}

ViStatus FakeVisa::viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  VisaCall call{"viSetAttribute", vi};
  call.attribute = attrName;
  call.value = attrValue;
  return Finish(call, QString("viSetAttribute %1 %2=%3")
                          .arg(vi)
                          .arg(attrName, 0, 16)
                          .arg(static_cast<qulonglong>(attrValue)));
}

ViStatus FakeVisa::viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  VisaCall call{"viWrite", vi, QByteArray(reinterpret_cast<const char*>(buf), count), count};
  // Error queries are left out so that the read after one still answers for the script line before
  // it. This happens ahead of Finish, so a line whose write the test makes fail still counts as
  // the last line.
  if (call.bytes != ":syst:err?") {
    lastLine_ = call.bytes;
    lineWritten_ = true;
    queriesSinceLine_ = 0;
  }
  const ViStatus status =
      Finish(call, QString("viWrite %1 %2").arg(vi).arg(QString::fromLatin1(call.bytes)));
  *retCount = status < 0 ? 0 : count;
  return status;
}

ViStatus FakeVisa::viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  VisaCall call{"viRead", vi};
  call.count = count;
  const ViStatus status = Finish(call, QString("viRead %1").arg(vi));
  *retCount = 0;
  // A failed read takes nothing from the queue, so the same answer waits for the next read.
  if (status < 0) return status;
  if (unread_.isEmpty()) {
    const QList<QByteArray> queue = lineWritten_ ? answers(lastLine_) : pending;
    unread_ = queriesSinceLine_ < queue.size() ? queue[queriesSinceLine_]
                                               : QByteArray("+0,\"No error\"\n");
    // Counts answers begun, not reads: an answer fetched in several pieces moves the queue on
    // once.
    ++queriesSinceLine_;
  }
  const QByteArray reply = unread_.left(count);
  // With a count of 10, the 14-byte no-error answer comes as 10 bytes with VI_SUCCESS_MAX_CNT,
  // then 4 bytes with the plain status.
  unread_.remove(0, reply.size());
  std::memcpy(buf, reply.constData(), static_cast<std::size_t>(reply.size()));
  *retCount = static_cast<ViUInt32>(reply.size());
  return unread_.isEmpty() ? status : VI_SUCCESS_MAX_CNT;
}

ViStatus FakeVisa::viStatusDesc(ViObject vi, ViStatus status, char* desc) {
  VisaCall call{"viStatusDesc", vi};
  call.value = static_cast<std::uint32_t>(status);
  const ViStatus described =
      Finish(call, QString("viStatusDesc %1 %2").arg(vi).arg(StatusHexText(status)));
  if (described < 0) return described;
  const QByteArray text = "description of " + StatusHexText(status).toLatin1();
  // The extra byte copies the terminating null that QByteArray keeps after its data.
  std::memcpy(desc, text.constData(), static_cast<std::size_t>(text.size()) + 1);
  return VI_SUCCESS;
}

ViStatus FakeVisa::viGpibControlREN(ViSession vi, ViUInt16 mode) {
  VisaCall call{"viGpibControlREN", vi};
  call.mode = mode;
  return Finish(call, QString("viGpibControlREN %1 %2").arg(vi).arg(mode));
}

ViStatus FakeVisa::viClose(ViObject vi) {
  return Finish({"viClose", vi}, QString("viClose %1").arg(vi));
}

}  // namespace corvload::testing
