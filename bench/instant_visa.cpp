// A VISA-shaped library that answers at once, for timing runs. Every call is noted in memory
// with its monotonic time (the clock Python's time.monotonic() reads); the notes go to the file
// named by INSTANTVISA_LOG at each viClose, one line per call:
//   <call> <bytes> <nanoseconds>
// where <call> is the function name, or "viWrite:query" for the error query. Noting costs no
// allocation and no system call, so the library adds next to nothing to the run it times.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define VISA_EXPORT extern "C" __declspec(dllexport)
#else
#define VISA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using ViStatus = std::int32_t;
using ViSession = std::uint32_t;
using ViUInt32 = std::uint32_t;
using ViUInt16 = std::uint16_t;
using ViAttrState = std::uintptr_t;

namespace {

struct Note {
  const char* call;
  std::uint32_t bytes;
  std::int64_t nanoseconds;
};

// Enough for several runs of 511 lines (three calls a line); notes beyond it are dropped.
constexpr std::size_t kMaxNotes = 1 << 16;
Note g_notes[kMaxNotes];
std::size_t g_noted = 0;
std::size_t g_written = 0;
ViSession g_nextSession = 1;

constexpr char kErrorQuery[] = ":syst:err?";
constexpr char kReply[] = "+0,\"No error\"\n";

std::int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void NoteCall(const char* call, std::uint32_t bytes = 0) {
  if (g_noted < kMaxNotes) g_notes[g_noted++] = {call, bytes, Now()};
}

void Flush() {
  const char* path = std::getenv("INSTANTVISA_LOG");
  if (path == nullptr || *path == '\0') return;
  std::FILE* f = std::fopen(path, "a");
  if (f == nullptr) return;
  for (; g_written < g_noted; ++g_written) {
    const Note& n = g_notes[g_written];
    std::fprintf(f, "%s %u %lld\n", n.call, n.bytes, static_cast<long long>(n.nanoseconds));
  }
  std::fclose(f);
}

}  // namespace

VISA_EXPORT ViStatus viOpenDefaultRM(ViSession* vi) {
  NoteCall("viOpenDefaultRM");
  *vi = g_nextSession++;
  return 0;
}

VISA_EXPORT ViStatus viOpen(ViSession, const char*, ViUInt32, ViUInt32, ViSession* vi) {
  NoteCall("viOpen");
  *vi = g_nextSession++;
  return 0;
}

VISA_EXPORT ViStatus viSetAttribute(ViSession, ViUInt32, ViAttrState) {
  NoteCall("viSetAttribute");
  return 0;
}

VISA_EXPORT ViStatus viWrite(ViSession, const unsigned char* buf, ViUInt32 count,
                             ViUInt32* written) {
  const bool query = count == sizeof kErrorQuery - 1 && std::memcmp(buf, kErrorQuery, count) == 0;
  NoteCall(query ? "viWrite:query" : "viWrite", count);
  *written = count;
  return 0;
}

VISA_EXPORT ViStatus viRead(ViSession, unsigned char* buf, ViUInt32 count, ViUInt32* read) {
  const ViUInt32 size = count < sizeof kReply - 1 ? count : sizeof kReply - 1;
  std::memcpy(buf, kReply, size);
  *read = size;
  NoteCall("viRead", size);
  return 0;
}

VISA_EXPORT ViStatus viStatusDesc(ViSession, ViStatus, char* desc) {
  NoteCall("viStatusDesc");
  std::strcpy(desc, "No error.");
  return 0;
}

VISA_EXPORT ViStatus viGpibControlREN(ViSession, ViUInt16) {
  NoteCall("viGpibControlREN");
  return 0;
}

VISA_EXPORT ViStatus viClose(ViSession) {
  NoteCall("viClose");
  Flush();
  return 0;
}
