#include "backends/vxi11/vxi11_visa.h"

#include <cstring>

#include "visa/gpib_resource.h"
#include "visa/status_reference.h"

namespace corvload::vxi11 {

namespace {

constexpr ViUInt16 kLastRenMode = 6;

}  // namespace

Vxi11Visa::Vxi11Visa(Target target, Timing timing) : target_(std::move(target)), timing_(timing) {}

Vxi11Visa::~Vxi11Visa() {
  // Instrument sessions first, so that every link is destroyed on its device.
  for (auto& [handle, session] : sessions_) {
    if (session.link) session.link->Close(session.timeoutMs);
  }
}

QString Vxi11Visa::DeviceFor(const char* rsrcName, ViStatus* status) const {
  // Only board 0 is this gateway.
  int address = 0;
  *status = ParseGpibInstrument(rsrcName, &address);
  if (*status != VI_SUCCESS) return {};
  if (target_.singleInstrument) return target_.deviceName;
  return target_.deviceName + ',' + QString::number(address);
}

Vxi11Visa::Session* Vxi11Visa::Instrument(ViObject vi) {
  const auto it = sessions_.find(vi);
  return it == sessions_.end() || !it->second.link ? nullptr : &it->second;
}

ViStatus Vxi11Visa::viOpenDefaultRM(ViSession* vi) {
  *vi = nextHandle_++;
  sessions_[*vi] = Session{};
  return VI_SUCCESS;
}

ViStatus Vxi11Visa::viOpen(ViSession sesn, const char* rsrcName, ViAccessMode, ViUInt32,
                           ViSession* vi) {
  const auto rm = sessions_.find(sesn);
  if (rm == sessions_.end() || rm->second.owner != 0 || rm->second.link) {
    return VI_ERROR_INV_OBJECT;
  }
  ViStatus status = VI_SUCCESS;
  lastCause_.clear();
  const QString device = DeviceFor(rsrcName, &status);
  if (status != VI_SUCCESS) return status;
  std::unique_ptr<Link> link;
  status = Link::Open(target_.endpoint, device, timing_, &link, &lastCause_);
  if (status < VI_SUCCESS) return status;
  *vi = nextHandle_++;
  sessions_[*vi] = Session{sesn, std::move(link), static_cast<ViUInt32>(timing_.open.count())};
  return status;
}

ViStatus Vxi11Visa::viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  const auto it = sessions_.find(vi);
  if (it == sessions_.end()) return VI_ERROR_INV_OBJECT;
  if (attrName != VI_ATTR_TMO_VALUE || !it->second.link) return VI_ERROR_NSUP_ATTR;
  it->second.timeoutMs = static_cast<ViUInt32>(attrValue);
  return VI_SUCCESS;
}

ViStatus Vxi11Visa::viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  Session* s = Instrument(vi);
  if (s == nullptr) return VI_ERROR_INV_OBJECT;
  ViUInt32 written = 0;
  const ViStatus status = s->link->Write(buf, count, &written, s->timeoutMs);
  if (retCount != nullptr) *retCount = written;
  return status;
}

ViStatus Vxi11Visa::viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  Session* s = Instrument(vi);
  if (s == nullptr) return VI_ERROR_INV_OBJECT;
  ViUInt32 got = 0;
  const ViStatus status = s->link->Read(buf, count, &got, s->timeoutMs);
  if (retCount != nullptr) *retCount = got;
  return status;
}

ViStatus Vxi11Visa::viStatusDesc(ViObject, ViStatus status, char* desc) {
  return CopyStatusDescription(status, desc);
}

ViStatus Vxi11Visa::viGpibControlREN(ViSession vi, ViUInt16 mode) {
  Session* s = Instrument(vi);
  if (s == nullptr) return VI_ERROR_INV_OBJECT;
  if (mode > kLastRenMode) return VI_ERROR_INV_MODE;
  // VXI-11 offers going to local; the other REN operations belong to the gateway's controller.
  if (mode != VI_GPIB_REN_DEASSERT_GTL) return VI_ERROR_NSUP_OPER;
  return s->link->GoToLocal(s->timeoutMs);
}

ViStatus Vxi11Visa::viClose(ViObject vi) {
  if (vi == 0) return VI_WARN_NULL_OBJECT;
  const auto it = sessions_.find(vi);
  if (it == sessions_.end()) return VI_ERROR_INV_OBJECT;
  if (it->second.link) {
    it->second.link->Close(it->second.timeoutMs);
  } else {
    // Closing the resource manager closes every session opened through it.
    for (auto& [handle, session] : sessions_) {
      if (session.owner == vi && session.link) session.link->Close(session.timeoutMs);
    }
    std::erase_if(sessions_, [vi](const auto& entry) { return entry.second.owner == vi; });
  }
  sessions_.erase(vi);
  return VI_SUCCESS;
}

}  // namespace corvload::vxi11
