#include "sim/vxi11_procedures.h"

#include <cstdlib>
#include <cstring>

#include "link/vxi11/vxi11.h"
#include "sim/vxi11_gateway.h"

extern "C" {
// The dispatchers rpcgen wrote for the server side.
void device_core_1(struct svc_req* request, SVCXPRT* transport);
void device_async_1(struct svc_req* request, SVCXPRT* transport);
}

namespace corvload::sim {

namespace {

Vxi11Gateway* gateway = nullptr;
constexpr long kNotSupported = 8;
constexpr long kEndFlag = 8;

}  // namespace

bool BindProcedures(Vxi11Gateway* g, SVCXPRT* core, SVCXPRT* abort) {
  gateway = g;
  // Protocol 0: the gateway registers with the port mapper itself, when it should.
  return svc_register(core, DEVICE_CORE, DEVICE_CORE_VERSION, device_core_1, 0) &&
         svc_register(abort, DEVICE_ASYNC, DEVICE_ASYNC_VERSION, device_async_1, 0);
}

void UnbindProcedures() {
  svc_unregister(DEVICE_CORE, DEVICE_CORE_VERSION);
  svc_unregister(DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
  gateway = nullptr;
}

namespace {

bool_t Unsupported(const char* name, Device_Error* result) {
  gateway->Note([&] {
    return QStringLiteral("%1 -> error %2 (not supported)")
        .arg(QLatin1String(name))
        .arg(kNotSupported);
  });
  result->error = kNotSupported;
  return TRUE;
}

}  // namespace

}  // namespace corvload::sim

using corvload::sim::gateway;
using corvload::sim::kNotSupported;
using corvload::sim::Unsupported;

extern "C" {

bool_t create_link_1_svc(Create_LinkParms* parms, Create_LinkResp* result, svc_req* request) {
  result->error = gateway->CreateLink(parms->device, request->rq_xprt->xp_fd, &result->lid,
                                      &result->maxRecvSize, &result->abortPort);
  return TRUE;
}

bool_t device_write_1_svc(Device_WriteParms* parms, Device_WriteResp* result, svc_req*) {
  // The call's own bytes, not copied: the gateway copies what it keeps past the call.
  const QByteArray data =
      QByteArray::fromRawData(parms->data.data_val, static_cast<qsizetype>(parms->data.data_len));
  result->error = gateway->Write(parms->lid, data, (parms->flags & corvload::sim::kEndFlag) != 0,
                                 parms->io_timeout, &result->size);
  return TRUE;
}

bool_t device_read_1_svc(Device_ReadParms* parms, Device_ReadResp* result, svc_req*) {
  const corvload::sim::Vxi11Gateway::ReadReply reply =
      gateway->Read(parms->lid, parms->requestSize, parms->io_timeout);
  result->error = reply.error;
  result->reason = reply.reason;
  result->data.data_len = static_cast<u_int>(reply.data.size());
  // Freed by xdr_free once the reply is sent.
  result->data.data_val =
      static_cast<char*>(std::malloc(std::max<std::size_t>(1, result->data.data_len)));
  if (result->data.data_val == nullptr) {
    result->data.data_len = 0;
    result->error = 9;  // out of resources
  } else if (result->data.data_len > 0) {
    std::memcpy(result->data.data_val, reply.data.constData(), result->data.data_len);
  }
  return TRUE;
}

bool_t device_local_1_svc(Device_GenericParms* parms, Device_Error* result, svc_req*) {
  result->error = gateway->GoToLocal(parms->lid, parms->io_timeout);
  return TRUE;
}

bool_t destroy_link_1_svc(Device_Link* id, Device_Error* result, svc_req*) {
  result->error = gateway->DestroyLink(*id);
  return TRUE;
}

bool_t device_abort_1_svc(Device_Link*, Device_Error* result, svc_req*) {
  // Calls are served one at a time, so there is never one in progress to abort.
  gateway->Note([&] { return QStringLiteral("device_abort -> ok"); });
  result->error = 0;
  return TRUE;
}

bool_t device_readstb_1_svc(Device_GenericParms*, Device_ReadStbResp* result, svc_req*) {
  gateway->Note([&] { return QStringLiteral("device_readstb -> error 8 (not supported)"); });
  result->error = kNotSupported;
  result->stb = 0;
  return TRUE;
}

bool_t device_trigger_1_svc(Device_GenericParms*, Device_Error* result, svc_req*) {
  return Unsupported("device_trigger", result);
}

bool_t device_clear_1_svc(Device_GenericParms*, Device_Error* result, svc_req*) {
  return Unsupported("device_clear", result);
}

bool_t device_remote_1_svc(Device_GenericParms*, Device_Error* result, svc_req*) {
  return Unsupported("device_remote", result);
}

bool_t device_lock_1_svc(Device_LockParms*, Device_Error* result, svc_req*) {
  return Unsupported("device_lock", result);
}

bool_t device_unlock_1_svc(Device_Link*, Device_Error* result, svc_req*) {
  return Unsupported("device_unlock", result);
}

bool_t device_enable_srq_1_svc(Device_EnableSrqParms*, Device_Error* result, svc_req*) {
  return Unsupported("device_enable_srq", result);
}

bool_t device_docmd_1_svc(Device_DocmdParms*, Device_DocmdResp* result, svc_req*) {
  gateway->Note([&] { return QStringLiteral("device_docmd -> error 8 (not supported)"); });
  result->error = kNotSupported;
  result->data_out.data_out_len = 0;
  result->data_out.data_out_val = nullptr;
  return TRUE;
}

bool_t create_intr_chan_1_svc(Device_RemoteFunc*, Device_Error* result, svc_req*) {
  return Unsupported("create_intr_chan", result);
}

bool_t destroy_intr_chan_1_svc(void*, Device_Error* result, svc_req*) {
  return Unsupported("destroy_intr_chan", result);
}

// Interrupts go from the device to the controller; a gateway never receives them.
bool_t device_intr_srq_1_svc(Device_SrqParms*, void*, svc_req*) { return FALSE; }

int device_core_1_freeresult(SVCXPRT*, xdrproc_t free, caddr_t result) {
  xdr_free(free, result);
  return 1;
}

int device_async_1_freeresult(SVCXPRT*, xdrproc_t free, caddr_t result) {
  xdr_free(free, result);
  return 1;
}

int device_intr_1_freeresult(SVCXPRT*, xdrproc_t free, caddr_t result) {
  xdr_free(free, result);
  return 1;
}

}  // extern "C"
