// A shared library with the eight VISA calls, for proving the loader and for driving the real
// program end to end. It logs every call as a JSON line and is steered by the environment:
//   FAKEVISA_LOG        file that receives one JSON object per call
//   FAKEVISA_FAIL       comma-separated "function=HEXSTATUS" or "function#N=HEXSTATUS"
//                       (fail every call of the function, or only its N-th call)
//   FAKEVISA_REPLY      the answer of every read (default +0,"No error" and LF); \n is LF
//   FAKEVISA_READ_DELAY_MS  how long every read takes
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#if defined(_WIN32)
// C linkage keeps the plain function name, so that a loader can find the call by it.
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

// Calls so far by function name, kept for the life of the process; the "#N" rules count against
// it.
std::map<std::string, int>& CallCounts() {
  static std::map<std::string, int> counts;
  return counts;
}

// Makes an unset variable and an empty one look the same.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Counts the call and returns the status of the first rule that matches, or 0. With
// "viRead#2=BFFF0015" the first read gives 0, the second BFFF0015 and the third 0 again.
ViStatus StatusFor(const std::string& function) {
  // Counted before the rules are looked at, so the first call is number 1 and calls that match no
  // rule count as well.
  const int n = ++CallCounts()[function];
  const std::string rules = Env("FAKEVISA_FAIL");
  std::size_t start = 0;
  while (start < rules.size()) {
    std::size_t end = rules.find(',', start);
    // The last rule has no comma after it; start then lands beyond the end and the loop stops.
    if (end == std::string::npos) end = rules.size();
    const std::string rule = rules.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = rule.find('=');
    if (eq == std::string::npos) continue;
    std::string name = rule.substr(0, eq);
    // 0 stands for every call, since real calls count from 1.
    int only = 0;
    if (const std::size_t hash = name.find('#'); hash != std::string::npos) {
      only = std::atoi(name.c_str() + hash + 1);
      name.resize(hash);
    }
    if (name == function && (only == 0 || only == n)) {
      // Codes from 80000000 up turn negative in the signed type, which is what the "status >= 0"
      // checks take as failure.
      return static_cast<ViStatus>(std::strtoul(rule.c_str() + eq + 1, nullptr, 16));
    }
  }
  return 0;
}

std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    // Plain char may be signed, and a byte above 7F would then compare as negative.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The fields must be empty or start with a comma, because they are put straight after the function
// name. The status is handed back so that a call can log and return in one statement.
ViStatus Log(const std::string& function, const std::string& fields, ViStatus status) {
  const std::string path = Env("FAKEVISA_LOG");
  if (!path.empty()) {
    // Opened for appending and closed again on every call, so the lines written so far are in the
    // file even if the program ends abruptly.
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
      std::fprintf(f, "{\"fn\":\"%s\"%s,\"status\":%ld}\n", function.c_str(), fields.c_str(),
                   static_cast<long>(status));
      std::fclose(f);
    }
  }
  return status;
}

std::string Field(const char* name, unsigned long long value) {
  return std::string(",\"") + name + "\":" + std::to_string(value);
}

// Shared by viOpenDefaultRM and viOpen, so a resource manager and a device never get the same
// number one after the other.
ViSession g_nextSession = 1;

}  // namespace

VISA_EXPORT ViStatus viOpenDefaultRM(ViSession* vi) {
  const ViStatus status = StatusFor("viOpenDefaultRM");
  // On failure the caller's variable is left alone, and the log line then has no "vi" field.
  if (status >= 0) *vi = g_nextSession++;
  return Log("viOpenDefaultRM", status >= 0 ? Field("vi", *vi) : "", status);
}

VISA_EXPORT ViStatus viOpen(ViSession sesn, const char* name, ViUInt32 mode, ViUInt32 timeout,
                            ViSession* vi) {
  const ViStatus status = StatusFor("viOpen");
  if (status >= 0) *vi = g_nextSession++;
  return Log("viOpen",
             Field("session", sesn) + ",\"resource\":" + Quoted(name) + Field("mode", mode) +
                 Field("timeout", timeout) + (status >= 0 ? Field("vi", *vi) : ""),
             status);
}

VISA_EXPORT ViStatus viSetAttribute(ViSession vi, ViUInt32 attribute, ViAttrState value) {
  return Log("viSetAttribute",
             Field("session", vi) + Field("attribute", attribute) + Field("value", value),
             StatusFor("viSetAttribute"));
}

// Whether a line other than the error query was written: the queries before it (a run asking
// what earlier use left in the queue) find the queue empty, whatever FAKEVISA_REPLY says.
static bool lineWritten = false;

VISA_EXPORT ViStatus viWrite(ViSession vi, const unsigned char* buf, ViUInt32 count,
                             ViUInt32* written) {
  const ViStatus status = StatusFor("viWrite");
  *written = status >= 0 ? count : 0;
  const std::string bytes(reinterpret_cast<const char*>(buf), count);
  // Must match exactly, in lower case and without a line end. A write that is made to fail sets
  // the flag too.
  if (bytes != ":syst:err?") lineWritten = true;
  return Log("viWrite",
             Field("session", vi) + ",\"bytes\":" + Quoted(bytes) + Field("count", count) +
                 Field("written", *written),
             status);
}

VISA_EXPORT ViStatus viRead(ViSession vi, unsigned char* buf, ViUInt32 count, ViUInt32* read) {
  const std::string delay = Env("FAKEVISA_READ_DELAY_MS");
  // Waits before the status is decided, so failing reads take just as long.
  if (!delay.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(delay)));
  const ViStatus status = StatusFor("viRead");
  *read = 0;
  if (status >= 0) {
    std::string reply = "+0,\"No error\"\n";
    // Uses getenv and not Env, because here an empty value differs from none: set but empty, it
    // gives an answer of no bytes.
    if (const char* custom = std::getenv("FAKEVISA_REPLY"); custom && lineWritten) {
      reply.clear();
      for (const char* p = custom; *p != '\0'; ++p) {
        // Only a backslash followed by "n" is special; other characters, a lone backslash
        // included, are copied as they are.
        if (p[0] == '\\' && p[1] == 'n') {
          reply += '\n';
          ++p;
        } else {
          reply += *p;
        }
      }
    }
    // What does not fit is dropped, not kept for the next read, which builds its answer from the
    // start again.
    if (reply.size() > count) reply.resize(count);
    std::memcpy(buf, reply.data(), reply.size());
    *read = static_cast<ViUInt32>(reply.size());
  }
  return Log("viRead", Field("session", vi) + Field("count", count) + Field("read", *read), status);
}

// Does not go through StatusFor, so FAKEVISA_FAIL has no effect on it. The caller's buffer needs
// room for 33 bytes: 32 characters and the terminator.
VISA_EXPORT ViStatus viStatusDesc(ViSession vi, ViStatus status, char* desc) {
  char text[64];
  // Going through the unsigned 32-bit type keeps the code at eight digits; where long has 64 bits,
  // a negative status would otherwise print as FFFFFFFFBFFF0015 instead of BFFF0015.
  std::snprintf(text, sizeof text, "Library description of %08lX.",
                static_cast<unsigned long>(static_cast<std::uint32_t>(status)));
  std::strcpy(desc, text);
  return Log("viStatusDesc", Field("session", vi) + Field("of", static_cast<std::uint32_t>(status)),
             0);
}

VISA_EXPORT ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) {
  return Log("viGpibControlREN", Field("session", vi) + Field("mode", mode),
             StatusFor("viGpibControlREN"));
}

// No list of open sessions is kept, so closing a number twice, or one never given out, is answered
// like any other close.
VISA_EXPORT ViStatus viClose(ViSession vi) {
  return Log("viClose", Field("session", vi), StatusFor("viClose"));
}
