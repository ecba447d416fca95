// The Prologix client against an adapter that sends whatever the input says, whenever it says,
// on a clock that moves only when the client waits. Every call must end within its time limit
// and a little more, however the adapter behaves.
#include <fuzzer/FuzzedDataProvider.h>

#include "backends/prologix/prologix_visa.h"
#include "fuzz/fuzz_support.h"
#include "prologix/scripted_adapter.h"

namespace corvload {
namespace {

using fuzz::Require;
using std::chrono::milliseconds;
using testing::FakeClock;
using testing::ScriptedAdapter;

// The most a call may take beyond its session timeout: one more adapter read and its slack,
// and the quiet wait after a setup, twice over for the way back.
constexpr milliseconds kMargin = 2 * (PrologixVisa::kLongestAdapterRead +
                                      PrologixVisa::kAdapterSlack + PrologixVisa::kSetupLongest);

enum class Step { Arrive, Write, Read, Timeout, Local, Reopen, kMaxValue = Reopen };

void Run(FuzzedDataProvider& input) {
  FakeClock clock;
  auto transport = std::make_unique<ScriptedAdapter>(clock);
  ScriptedAdapter* adapter = transport.get();
  PrologixVisa visa(std::move(transport), [&clock] { return clock.now; });
  ViSession rm = 0;
  Require(visa.viOpenDefaultRM(&rm) == VI_SUCCESS, "the resource manager opens");

  ViSession instr = 0;
  ViUInt32 timeoutMs = 2000;
  auto timed = [&](milliseconds limit, auto call) {
    const auto start = clock.now;
    call();
    Require(clock.now - start <= limit + kMargin, "a call ends within its time limit");
  };
  auto open = [&] {
    timed(PrologixVisa::kOpenTimeout, [&] {
      const QByteArray name =
          "GPIB0::" + QByteArray::number(input.ConsumeIntegralInRange(0, 30)) + "::INSTR";
      if (visa.viOpen(rm, name.constData(), VI_NO_LOCK, 0, &instr) < VI_SUCCESS) instr = 0;
    });
    if (instr != 0) visa.viSetAttribute(instr, VI_ATTR_TMO_VALUE, timeoutMs);
  };
  open();
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeEnum<Step>()) {
      case Step::Arrive: {
        const auto delay = milliseconds(input.ConsumeIntegralInRange(0, 5000));
        adapter->Arrive(delay, QByteArray::fromStdString(input.ConsumeRandomLengthString(64)));
        break;
      }
      case Step::Write: {
        const std::string bytes = input.ConsumeRandomLengthString(64);
        ViUInt32 written = 0;
        timed(milliseconds(timeoutMs), [&] {
          visa.viWrite(instr, reinterpret_cast<const ViByte*>(bytes.data()),
                       static_cast<ViUInt32>(bytes.size()), &written);
        });
        Require(written <= bytes.size(), "no more is written than given");
        break;
      }
      case Step::Read: {
        QByteArray buffer(input.ConsumeIntegralInRange(1, 256), '\0');
        ViUInt32 got = 0;
        timed(milliseconds(timeoutMs), [&] {
          visa.viRead(instr, reinterpret_cast<ViByte*>(buffer.data()),
                      static_cast<ViUInt32>(buffer.size()), &got);
        });
        Require(got <= static_cast<ViUInt32>(buffer.size()), "no more is read than asked for");
        break;
      }
      case Step::Timeout:
        timeoutMs = input.ConsumeIntegralInRange<ViUInt32>(1, 10000);
        visa.viSetAttribute(instr, VI_ATTR_TMO_VALUE, timeoutMs);
        break;
      case Step::Local:
        timed(milliseconds(timeoutMs),
              [&] { visa.viGpibControlREN(instr, VI_GPIB_REN_DEASSERT_GTL); });
        break;
      case Step::Reopen:
        if (instr != 0) visa.viClose(instr);
        instr = 0;
        open();
        break;
    }
  }
  visa.viClose(rm);
}

}  // namespace
}  // namespace corvload

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  corvload::Run(input);
  return 0;
}
