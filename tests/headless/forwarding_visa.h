#pragma once
// A VISA that hands every call to another one that the test keeps, so that a program that
// owns its backend can still be driven by a test's fake.
#include "visa/visa.h"

namespace corvload {

class ForwardingVisa : public Visa {
 public:
  explicit ForwardingVisa(Visa& to) : to_(to) {}
  ViStatus viOpenDefaultRM(ViSession* vi) override { return to_.viOpenDefaultRM(vi); }
  ViStatus viOpen(ViSession sesn, const char* name, ViAccessMode mode, ViUInt32 timeout,
                  ViSession* vi) override {
    return to_.viOpen(sesn, name, mode, timeout, vi);
  }
  ViStatus viSetAttribute(ViObject vi, ViAttr name, ViAttrState value) override {
    return to_.viSetAttribute(vi, name, value);
  }
  ViStatus viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* ret) override {
    return to_.viWrite(vi, buf, count, ret);
  }
  ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* ret) override {
    return to_.viRead(vi, buf, count, ret);
  }
  ViStatus viStatusDesc(ViObject vi, ViStatus status, char* desc) override {
    return to_.viStatusDesc(vi, status, desc);
  }
  ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) override {
    return to_.viGpibControlREN(vi, mode);
  }
  ViStatus viClose(ViObject vi) override { return to_.viClose(vi); }

 private:
  Visa& to_;
};

}  // namespace corvload
