// The least a run can cost: the automatic run's VISA calls, in the same order, through the same
// library, with the same 50 ms before each line's write and nothing else. Its time is the
// pauses plus the cost of VISA, the yardstick the program is held against.
//   reference_loop LIBRARY SCRIPT
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using ViStatus = std::int32_t;
using ViSession = std::uint32_t;
using ViUInt32 = std::uint32_t;
using ViUInt16 = std::uint16_t;
using ViAttrState = std::uintptr_t;

constexpr ViUInt32 kAttrTimeout = 0x3FFF001A;
constexpr ViUInt16 kDeassertRenAndGoToLocal = 2;
constexpr auto kPauseBeforeWrite = std::chrono::milliseconds(50);
constexpr char kErrorQuery[] = ":syst:err?";

// Lines end at CR, with an LF after it taken as part of the ending, as the program reads them.
std::vector<std::string> ScriptLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t cr = bytes.find('\r', start);
    if (cr == std::string::npos) cr = bytes.size();
    lines.push_back(bytes.substr(start, cr - start));
    start = cr + 1;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

bool ReadFile(const char* path, std::string& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  return ok;
}

// The peak resident size of this program since its start, for the benchmark's table.
void PrintPeakMemory() {
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) std::fputs(line, stdout);
    }
    std::fclose(status);
  }
}

template <typename Function>
Function* Symbol(void* library, const char* name) {
  void* address = dlsym(library, name);
  if (address == nullptr) {
    std::fprintf(stderr, "reference_loop: %s is missing\n", name);
    std::exit(2);
  }
  return reinterpret_cast<Function*>(address);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reference_loop LIBRARY SCRIPT\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "reference_loop: %s\n", dlerror());
    return 2;
  }
  auto* openDefaultRM = Symbol<ViStatus(ViSession*)>(library, "viOpenDefaultRM");
  auto* open =
      Symbol<ViStatus(ViSession, const char*, ViUInt32, ViUInt32, ViSession*)>(library, "viOpen");
  auto* setAttribute =
      Symbol<ViStatus(ViSession, ViUInt32, ViAttrState)>(library, "viSetAttribute");
  auto* write =
      Symbol<ViStatus(ViSession, const unsigned char*, ViUInt32, ViUInt32*)>(library, "viWrite");
  auto* read = Symbol<ViStatus(ViSession, unsigned char*, ViUInt32, ViUInt32*)>(library, "viRead");
  auto* controlRen = Symbol<ViStatus(ViSession, ViUInt16)>(library, "viGpibControlREN");
  auto* close = Symbol<ViStatus(ViSession)>(library, "viClose");

  std::string bytes;
  if (!ReadFile(argv[2], bytes)) {
    std::fprintf(stderr, "reference_loop: cannot read %s\n", argv[2]);
    return 2;
  }
  const std::vector<std::string> lines = ScriptLines(bytes);

  ViSession rm = 0;
  ViSession instrument = 0;
  ViUInt32 count = 0;
  unsigned char reply[1024];
  bool ok = openDefaultRM(&rm) >= 0 && open(rm, "GPIB0::7::INSTR", 0, 0, &instrument) >= 0 &&
            setAttribute(instrument, kAttrTimeout, 10000) >= 0;
  auto answered = std::chrono::steady_clock::now();
  for (const std::string& line : lines) {
    if (!ok) break;
    std::this_thread::sleep_until(answered + kPauseBeforeWrite);
    ok = write(instrument, reinterpret_cast<const unsigned char*>(line.data()),
               static_cast<ViUInt32>(line.size()), &count) >= 0 &&
         write(instrument, reinterpret_cast<const unsigned char*>(kErrorQuery),
               sizeof kErrorQuery - 1, &count) >= 0 &&
         read(instrument, reply, sizeof reply, &count) >= 0;
    answered = std::chrono::steady_clock::now();
  }
  ok = ok && controlRen(instrument, kDeassertRenAndGoToLocal) >= 0;
  close(instrument);
  close(rm);
  if (!ok) std::fprintf(stderr, "reference_loop: a VISA call failed\n");
  PrintPeakMemory();
  return ok ? 0 : 1;
}
