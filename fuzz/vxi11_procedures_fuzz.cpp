// The gateway's procedures: call records from any bytes, handed to the gateway as a client's
// connection would hand them (Vxi11Gateway::HandleRecord, no socket), on the simulated bus.
//
// An input is a series of calls, each a procedure number, a channel, whether the call header is
// the gateway's usual one or comes from the input too, and a length (libFuzzer's data provider
// takes these from the end of the input), then that many bytes (from the front): the XDR
// arguments, or the whole record. A link id from 0 to 3 at the start of the arguments stands
// for the links this input made, in the order it made them, so that writes and reads find one.
#include <fuzzer/FuzzedDataProvider.h>
#include <QCoreApplication>

#include <vector>

#include "backends/simulated/simulated_visa.h"
#include "backends/vxi11/vxi11.h"
#include "fuzz/fuzz_support.h"
#include "sim/bus_waits.h"
#include "sim/vxi11_gateway.h"
#include "sim/xdr_stream.h"

namespace corvload::sim {
namespace {

using fuzz::Require;

struct Rig {
  Rig() {
    gateway.SetAnswerSink([this](Vxi11Gateway::Channel, quint64 connection,
                                 const QByteArray& reply) {
      Require(connection == current, "a reply goes to the connection that called");
      Require(reply.size() <= gateway.LargestRecord() + 64, "a reply is no larger than a record");
      if (expectingLink && reply.size() >= 28) {
        // create_link's reply: xid, REPLY, MSG_ACCEPTED, verifier (2 words), SUCCESS, error, lid.
        const QByteArray result = reply.mid(24);  // the reader keeps a view of it
        XdrReader in(result);
        std::uint32_t error = 1;
        std::uint32_t lid = 0;
        if (in.U32(&error) && in.U32(&lid) && error == 0) links.push_back(lid);
      }
    });
  }
  BusWaits waits;
  SimulatedVisa bus{SimulatedVisa::DefaultBus(), waits.Sleeper()};
  Vxi11Gateway gateway{bus, &waits, {7}, {}};
  quint64 current = 0;
  bool expectingLink = false;
  std::vector<std::uint32_t> links;  // made by this input
};

Rig& TheRig() {
  static int argc = 1;
  static char name[] = "vxi11_procedures_fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static Rig rig;
  return rig;
}

void Run(FuzzedDataProvider& input) {
  Rig& rig = TheRig();
  ++rig.current;
  rig.links.clear();
  std::uint32_t xid = 1;
  while (input.remaining_bytes() > 0) {
    const auto procedure = input.ConsumeIntegralInRange<std::uint32_t>(0, 27);
    const bool abortChannel = input.ConsumeIntegralInRange(0, 7) == 0;
    const bool wholeRecord = input.ConsumeIntegralInRange(0, 7) == 0;
    std::string bytes = input.ConsumeBytesAsString(input.ConsumeIntegral<std::uint8_t>());
    if (bytes.size() >= 4 && procedure != create_link && bytes.compare(0, 3, "\0\0\0", 3) == 0 &&
        static_cast<std::size_t>(bytes[3]) < rig.links.size()) {
      const std::uint32_t id = rig.links[static_cast<std::size_t>(bytes[3])];
      for (std::size_t i = 0; i < 4; ++i) bytes[3 - i] = static_cast<char>(id >> (8 * i));
    }
    QByteArray record = QByteArray::fromStdString(bytes);
    if (!wholeRecord) {
      record = XdrWriter()
                   .U32(xid++)
                   .U32(0)  // CALL
                   .U32(2)  // RPC version
                   .U32(abortChannel ? DEVICE_ASYNC : DEVICE_CORE)
                   .U32(1)
                   .U32(procedure)
                   .U32(0)  // no credentials
                   .U32(0)
                   .U32(0)  // no verifier
                   .U32(0)
                   .Bytes() +
               record;
    }
    rig.expectingLink = !wholeRecord && !abortChannel && procedure == create_link;
    rig.gateway.HandleRecord(
        abortChannel ? Vxi11Gateway::Channel::Abort : Vxi11Gateway::Channel::Core, rig.current,
        record);
  }
  rig.gateway.ConnectionClosed(rig.current);
  Require(rig.gateway.LinkCount() == 0, "a closed connection leaves no link");
}

}  // namespace
}  // namespace corvload::sim

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  corvload::sim::Run(input);
  return 0;
}
