// A library with the linux-gpib calls the backend uses, written from the library's documented
// interface. It journals every call, answers reads from a queue the test fills, and fails the
// call the test names. Built three ways: complete, without the status accessors, and with only
// the old int form of the count accessor.
#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <string>

#if defined(_WIN32)
#define STAND_IN_EXPORT extern "C" __declspec(dllexport)
#else
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr int kErr = 0x8000;
constexpr int kTimo = 0x4000;
constexpr int kEnd = 0x2000;
constexpr int kCmpl = 0x100;
constexpr int kEabo = 6;

struct Answer {
  std::string bytes;
  bool end = true;
};

struct Failure {
  std::string function;
  int bits = 0;
  int error = 0;
};

struct State {
  std::string journal;
  std::deque<Answer> answers;
  std::deque<Failure> failures;
  int ibsta = 0;
  int iberr = 0;
  long ibcnt = 0;
  int nextUd = 16;
  std::set<int> open;  // descriptors from ibdev not yet taken offline
};

State& Current() {
  static State state;
  return state;
}

void Note(const std::string& entry) { Current().journal += entry + "\n"; }

// True when the test asked this call to fail; ibsta, iberr and ibcnt then say so.
bool Fails(const char* function) {
  State& s = Current();
  for (auto it = s.failures.begin(); it != s.failures.end(); ++it) {
    if (it->function != function) continue;
    s.ibsta = kErr | it->bits;
    s.iberr = it->error;
    s.ibcnt = 0;
    s.failures.erase(it);
    return true;
  }
  return false;
}

int Done(long count) {
  State& s = Current();
  s.ibsta = kCmpl;
  s.ibcnt = count;
  return s.ibsta;
}

}  // namespace

STAND_IN_EXPORT void stand_in_reset() { Current() = State{}; }

STAND_IN_EXPORT const char* stand_in_journal() { return Current().journal.c_str(); }

// How many descriptors ibdev gave that ibonl has not taken offline.
STAND_IN_EXPORT int stand_in_open_descriptors() { return static_cast<int>(Current().open.size()); }

// The next call of `function` fails with ERR plus `bits` in ibsta and `error` in iberr.
STAND_IN_EXPORT void stand_in_fail_next(const char* function, int bits, int error) {
  Current().failures.push_back({function, bits, error});
}

// The instrument's next answer; with `end` its last byte comes with END.
STAND_IN_EXPORT void stand_in_answer(const char* bytes, long count, int end) {
  Current().answers.push_back({std::string(bytes, static_cast<std::size_t>(count)), end != 0});
}

STAND_IN_EXPORT int ibdev(int board, int pad, int sad, int tmo, int sendEoi, int eos) {
  Note("ibdev " + std::to_string(board) + " " + std::to_string(pad) + " " + std::to_string(sad) +
       " " + std::to_string(tmo) + " " + std::to_string(sendEoi) + " " + std::to_string(eos));
  if (Fails("ibdev")) return -1;
  Done(0);
  const int ud = Current().nextUd++;
  Current().open.insert(ud);
  return ud;
}

STAND_IN_EXPORT int ibwrt(int ud, const void* data, long count) {
  Note("ibwrt " + std::to_string(ud) + " " +
       std::string(static_cast<const char*>(data), static_cast<std::size_t>(count)));
  if (Fails("ibwrt")) return Current().ibsta;
  return Done(count);
}

STAND_IN_EXPORT int ibrd(int ud, void* buffer, long count) {
  Note("ibrd " + std::to_string(ud) + " " + std::to_string(count));
  State& s = Current();
  if (Fails("ibrd")) return s.ibsta;
  if (s.answers.empty()) {
    // Nobody talks: the read times out.
    s.ibsta = kErr | kTimo;
    s.iberr = kEabo;
    s.ibcnt = 0;
    return s.ibsta;
  }
  Answer& answer = s.answers.front();
  const std::size_t n = std::min(answer.bytes.size(), static_cast<std::size_t>(count));
  std::memcpy(buffer, answer.bytes.data(), n);
  answer.bytes.erase(0, n);
  const bool last = answer.bytes.empty();
  const bool end = last && answer.end;
  if (last) s.answers.pop_front();
  Done(static_cast<long>(n));
  if (end) s.ibsta |= kEnd;
  return s.ibsta;
}

STAND_IN_EXPORT int ibtmo(int ud, int timeout) {
  Note("ibtmo " + std::to_string(ud) + " " + std::to_string(timeout));
  if (Fails("ibtmo")) return Current().ibsta;
  return Done(0);
}

STAND_IN_EXPORT int ibloc(int ud) {
  Note("ibloc " + std::to_string(ud));
  if (Fails("ibloc")) return Current().ibsta;
  return Done(0);
}

STAND_IN_EXPORT int ibonl(int ud, int online) {
  Note("ibonl " + std::to_string(ud) + " " + std::to_string(online));
  if (Fails("ibonl")) return Current().ibsta;
  if (online == 0) Current().open.erase(ud);
  return Done(0);
}

#if !defined(STAND_IN_WITHOUT_ACCESSORS)
STAND_IN_EXPORT int ThreadIbsta() { return Current().ibsta; }
STAND_IN_EXPORT int ThreadIberr() { return Current().iberr; }
#endif

STAND_IN_EXPORT int ThreadIbcnt() { return static_cast<int>(Current().ibcnt); }
#if !defined(STAND_IN_OLD_COUNT)
STAND_IN_EXPORT long ThreadIbcntl() { return Current().ibcnt; }
#endif
