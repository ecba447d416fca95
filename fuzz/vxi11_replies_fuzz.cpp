// The VXI-11 client's reply decoding: any bytes as the RPC reply to each of the calls the client
// makes, decoded the way the client's RPC library decodes a reply record, from a bounded memory
// stream. Nothing decoded may claim more bytes than the record holds, and no decoder may
// allocate for a length the record cannot back.
#include <rpc/rpc.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "backends/vxi11/vxi11.h"
#include "fuzz/fuzz_support.h"

namespace {

using corvload::fuzz::Require;

struct Results {
  Create_LinkResp createLink;
  Device_WriteResp write;
  Device_ReadResp read;
  Device_Error error;
  Device_ReadStbResp readStb;
  Device_DocmdResp docmd;
};

// An enumeration as the decoder stored it: XDR enums are any 32-bit value, and reading one that
// names no enumerator through the C++ type would itself be undefined.
template <typename Enum>
int Raw(const Enum& value) {
  static_assert(sizeof(Enum) == sizeof(int));
  int raw = 0;
  std::memcpy(&raw, &value, sizeof raw);
  return raw;
}

template <typename T>
void Decode(xdrproc_t decode, T* result, std::vector<char>& record, u_int limit) {
  rpc_msg reply{};
  reply.acpted_rply.ar_verf = _null_auth;
  reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(result);
  reply.acpted_rply.ar_results.proc = decode;
  XDR in;
  xdrmem_create(&in, record.data(), limit, XDR_DECODE);
  const bool decoded = xdr_replymsg(&in, &reply) != 0;
  const bool accepted = Raw(reply.rm_reply.rp_stat) == MSG_ACCEPTED;
  if (decoded && accepted && Raw(reply.acpted_rply.ar_stat) == SUCCESS) {
    if constexpr (std::is_same_v<T, Device_ReadResp>) {
      Require(result->data.data_len <= limit, "read data fits in the record");
    }
    if constexpr (std::is_same_v<T, Device_DocmdResp>) {
      Require(result->data_out.data_out_len <= limit, "docmd data fits in the record");
    }
  }
  XDR out;
  out.x_op = XDR_FREE;
  decode(&out, result);
  // The verifier's body, when one came.
  if (accepted) {
    xdr_opaque_auth(&out, &reply.acpted_rply.ar_verf);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<char> record(data + 1, data + size);
  const auto limit = static_cast<u_int>(record.size());
  Results r{};
  switch (data[0] % 6) {
    case 0:
      Decode(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp), &r.createLink, record, limit);
      break;
    case 1:
      Decode(reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp), &r.write, record, limit);
      break;
    case 2:
      Decode(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &r.read, record, limit);
      break;
    case 3:
      Decode(reinterpret_cast<xdrproc_t>(xdr_Device_Error), &r.error, record, limit);
      break;
    case 4:
      Decode(reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp), &r.readStb, record, limit);
      break;
    default:
      Decode(reinterpret_cast<xdrproc_t>(xdr_Device_DocmdResp), &r.docmd, record, limit);
      break;
  }
  return 0;
}
