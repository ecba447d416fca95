#pragma once
// A VISA that records every call in a journal and answers as the test tells it.
#include <QByteArray>
#include <functional>
#include <vector>

#include "support/journal.h"
#include "visa/visa.h"

namespace corvload::testing {

struct VisaCall {
  VisaCall(QString fn, ViSession vi = 0, QByteArray data = {}, ViUInt32 n = 0)
      : function(std::move(fn)), session(vi), bytes(std::move(data)), count(n) {}
  QString function;
  ViSession session = 0;
  QByteArray bytes;  // written bytes, or the resource name of viOpen
  ViUInt32 count = 0;
  ViAttr attribute = 0;
  ViAttrState value = 0;
  ViUInt16 mode = 0;
};

class FakeVisa : public Visa {
 public:
  explicit FakeVisa(Journal& journal) : journal_(journal) {}

  static constexpr ViSession kFirstResourceManager = 100;
  static constexpr ViSession kFirstInstrument = 200;

  // The status of a call; success unless the test says otherwise.
  std::function<ViStatus(const VisaCall&)> result = [](const VisaCall&) { return VI_SUCCESS; };
  // The instrument's answer to the first error query that follows a script line.
  std::function<QByteArray(const QByteArray& lastLine)> answer = [](const QByteArray&) {
    return QByteArray("+0,\"No error\"\n");
  };
  // The answers to the error queries that follow a script line, in order; once they run out,
  // the queue is empty. By default the one answer above.
  std::function<QList<QByteArray>(const QByteArray& lastLine)> answers =
      [this](const QByteArray& line) { return QList<QByteArray>{answer(line)}; };
  // The answers to the error queries made before any line of the session was written (errors
  // left by earlier use); once they run out, the queue is empty. None by default.
  QList<QByteArray> pending;
  // Runs after every call is journalled, before it returns (to inject clicks).
  std::function<void(const VisaCall&)> during;

  std::vector<VisaCall> calls;
  // The bytes of every viWrite, in order.
  QList<QByteArray> Writes() const;

  ViStatus viOpenDefaultRM(ViSession* vi) override;
  ViStatus viOpen(ViSession sesn, const char* rsrcName, ViAccessMode mode, ViUInt32 openTimeout,
                  ViSession* vi) override;
  ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) override;
  ViStatus viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) override;
  ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) override;
  ViStatus viStatusDesc(ViObject vi, ViStatus status, char* desc) override;
  ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) override;
  ViStatus viClose(ViObject vi) override;

 private:
  ViStatus Finish(const VisaCall& call, const QString& entry);

  Journal& journal_;
  ViSession nextRm_ = kFirstResourceManager;
  ViSession nextInstrument_ = kFirstInstrument;
  QByteArray lastLine_;
  bool lineWritten_ = false;  // since the last viOpen
  int queriesSinceLine_ = 0;
  QByteArray unread_;  // the rest of an answer longer than the last read's count
};

}  // namespace corvload::testing
