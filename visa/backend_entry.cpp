/*
 * Supplies a Visa for an interface that cannot be used, so that callers meet an ordinary failed
 * status instead of a null pointer. The failure comes at viOpenDefaultRM, the call a session
 * starts with; the reason can then be read through LastCause.
 */
#include "visa/backend_entry.h"

#include "visa/status_reference.h"

namespace corvload {

namespace {

class UnavailableVisa : public Visa {
 public:
  explicit UnavailableVisa(QString why) : why_(std::move(why)) {}

  // Sets the handle even on failure, so that the caller is not left with an indeterminate value.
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
  // Works without a session, as the words come from the program itself and not from a VISA
  // library.
  ViStatus viStatusDesc(ViObject, ViStatus status, char* desc) override {
    return CopyStatusDescription(status, desc);
  }
  ViStatus viGpibControlREN(ViSession, ViUInt16) override { return VI_ERROR_INV_OBJECT; }
  ViStatus viClose(ViObject) override { return VI_ERROR_INV_OBJECT; }
  QString LastCause() const override { return why_; }

 private:
  QString why_;
};

}  // namespace

VisaBackend UnavailableBackend(const QString& why, const QString& caption) {
  return {std::make_unique<UnavailableVisa>(why), false, why, caption, why};
}

}  // namespace corvload
