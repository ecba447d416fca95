// The gateway's procedures: calls decoded from any bytes by the dispatcher rpcgen wrote, run on
// the simulated bus, and their replies encoded, through a transport that holds one call.
//
// An input is a series of calls, each a procedure number and a length (libFuzzer's data
// provider takes these from the end of the input) and that many bytes of XDR arguments (from
// the front). A link id from 0 to 3 in the arguments stands for the links this input made, in
// the order it made them, so that writes and reads find a link.
#include <fuzzer/FuzzedDataProvider.h>
#include <QCoreApplication>

#include <cstring>
#include <type_traits>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "link/simulated_visa.h"
#include "link/vxi11/vxi11.h"
#include "sim/vxi11_gateway.h"

extern "C" void device_core_1(struct svc_req* request, SVCXPRT* transport);

namespace {

using corvload::fuzz::Require;

struct Call {
  std::vector<char> arguments;
  u_int32_t procedure = 0;
  std::vector<long> links;  // made by this input
  bool argumentsDecoded = false;
  const void* decoded = nullptr;  // the arguments, once decoded
};
Call call;

bool_t GetArguments(SVCXPRT*, xdrproc_t decode, void* arguments) {
  XDR in;
  xdrmem_create(&in, call.arguments.data(), static_cast<u_int>(call.arguments.size()), XDR_DECODE);
  call.argumentsDecoded = decode(&in, arguments) != 0;
  call.decoded = arguments;
  return call.argumentsDecoded;
}

bool_t FreeArguments(SVCXPRT*, xdrproc_t free, void* arguments) {
  XDR out;
  out.x_op = XDR_FREE;
  return free(&out, arguments);
}

bool_t Reply(SVCXPRT*, rpc_msg* message) {
  if (message->rm_reply.rp_stat != MSG_ACCEPTED || message->acpted_rply.ar_stat != SUCCESS) {
    return TRUE;
  }
  Require(call.argumentsDecoded || call.procedure == NULLPROC, "only decoded calls are answered");
  if (call.procedure == create_link) {
    const auto* result =
        reinterpret_cast<const Create_LinkResp*>(message->acpted_rply.ar_results.where);
    if (result->error == 0) call.links.push_back(result->lid);
  }
  if (call.procedure == device_read) {
    const auto* result =
        reinterpret_cast<const Device_ReadResp*>(message->acpted_rply.ar_results.where);
    Require(
        result->data.data_len <= static_cast<const Device_ReadParms*>(call.decoded)->requestSize,
        "a read answers no more than was asked for");
  }
  // Encoded as it would be sent; the largest read reply fits.
  static std::vector<char> buffer(4 << 20);
  XDR out;
  xdrmem_create(&out, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
  Require(message->acpted_rply.ar_results.proc(&out, message->acpted_rply.ar_results.where) != 0,
          "the result encodes");
  return TRUE;
}

// libtirpc's table of transport operations, a type nested in SVCXPRT.
using Operations = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
const Operations kOperations = {nullptr, nullptr, GetArguments, Reply, FreeArguments, nullptr};

corvload::sim::Vxi11Gateway* Gateway() {
  static int argc = 1;
  static char name[] = "vxi11_procedures_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static corvload::SimulatedVisa bus(corvload::SimulatedVisa::DefaultBus(),
                                     [](std::chrono::milliseconds) {});
  static corvload::sim::Vxi11Gateway gateway(bus, {7}, [] {
    corvload::sim::Vxi11Gateway::Options options;
    options.port = 0;  // no port mapper
    return options;
  }());
  return &gateway;
}

// Procedures whose arguments start with a link id.
bool TakesLink(u_int32_t procedure) {
  return procedure != NULLPROC && procedure != create_link && procedure != create_intr_chan &&
         procedure != destroy_intr_chan;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QString error;
  Require(Gateway()->Start(&error), "the gateway starts");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvload::sim::Vxi11Gateway* gateway = Gateway();
  FuzzedDataProvider input(data, size);
  SVCXPRT transport{};
  transport.xp_fd = -1;
  transport.xp_ops = &kOperations;
  call.links.clear();
  while (input.remaining_bytes() > 0) {
    call.procedure = input.ConsumeIntegralInRange<u_int32_t>(0, 27);
    const std::string bytes = input.ConsumeBytesAsString(input.ConsumeIntegral<std::uint8_t>());
    call.arguments.assign(bytes.begin(), bytes.end());
    call.argumentsDecoded = false;
    if (TakesLink(call.procedure) && call.arguments.size() >= 4) {
      const auto index = static_cast<std::size_t>(call.arguments[3] & 0xff);
      if (std::memcmp(call.arguments.data(), "\0\0\0", 3) == 0 && index < call.links.size()) {
        const auto id = static_cast<std::uint32_t>(call.links[index]);
        for (std::size_t i = 0; i < 4; ++i) {
          call.arguments[3 - i] = static_cast<char>(id >> (8 * i));
        }
      }
    }
    svc_req request{};
    request.rq_prog = DEVICE_CORE;
    request.rq_vers = DEVICE_CORE_VERSION;
    request.rq_proc = call.procedure;
    request.rq_xprt = &transport;
    device_core_1(&request, &transport);
  }
  for (const long id : call.links) gateway->DestroyLink(id);
  Require(gateway->LinkCount() == 0, "every link this input made is gone");
  return 0;
}
