#include "vxi11/fake_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace corvload::testing {

namespace {

constexpr int kTickMs = 10;
// A client that does not give up by then has no deadline: the peer hangs up, so that the test
// fails on the time taken instead of hanging.
constexpr int kHostileForMs = 5000;
constexpr std::uint32_t kLastFragment = 0x80000000u;
constexpr std::uint32_t kProcGetPort = 3;
constexpr std::uint32_t kProcCreateLink = 10;
constexpr std::uint32_t kProcWrite = 11;
constexpr std::uint32_t kProcRead = 12;

using Words = std::vector<std::uint32_t>;

std::uint32_t WordAt(const std::vector<char>& bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data() + offset, 4);
  return ntohl(word);
}

bool Send(int fd, const Words& words) {
  std::vector<std::uint32_t> wire;
  wire.reserve(words.size());
  for (const std::uint32_t w : words) wire.push_back(htonl(w));
  const std::size_t size = wire.size() * 4;
  return send(fd, wire.data(), size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// One record in one fragment.
bool SendRecord(int fd, const Words& body) {
  Words record{kLastFragment | static_cast<std::uint32_t>(body.size() * 4)};
  record.insert(record.end(), body.begin(), body.end());
  return Send(fd, record);
}

// An accepted, successful reply header (no verifier) and the results.
Words Reply(std::uint32_t xid, const Words& results) {
  Words reply{xid, 1, 0, 0, 0, 0};
  reply.insert(reply.end(), results.begin(), results.end());
  return reply;
}

// What a well-behaved gateway (or port mapper) answers.
Words Results(std::uint32_t procedure, std::uint32_t argument, quint16 port,
              std::uint32_t linkError) {
  switch (procedure) {
    case kProcGetPort:
      return {port};
    case kProcCreateLink:
      return {linkError, 1, 0, 1024};  // error, link id, abort port, largest write
    case kProcWrite:
      return {0, argument};  // every byte taken
    case kProcRead:
      return {0, 4, 2, 0x310A0000u};  // "1\n", END
    default:
      return {0};
  }
}

// False when the peer has gone (or the responder is stopping) before `size` bytes came.
bool ReadExactly(int fd, char* into, std::size_t size, const std::atomic<bool>& quit) {
  while (size > 0) {
    pollfd p{fd, POLLIN, 0};
    if (quit) return false;
    if (poll(&p, 1, kTickMs) <= 0) continue;
    const ssize_t got = recv(fd, into, size, 0);
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

FakeResponder::FakeResponder() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
  listen(listener_, 4);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

FakeResponder::~FakeResponder() {
  quit_ = true;
  thread_.join();
  close(listener_);
}

void FakeResponder::MisbehaveOn(std::uint32_t procedure, Hostility hostility) {
  const std::lock_guard lock(mutex_);
  hostileProcedure_ = procedure;
  hostility_ = hostility;
}

void FakeResponder::RefuseLinks(std::uint32_t error) {
  const std::lock_guard lock(mutex_);
  linkError_ = error;
}

std::vector<std::uint32_t> FakeResponder::Arguments(std::uint32_t procedure) const {
  const std::lock_guard lock(mutex_);
  const auto it = arguments_.find(procedure);
  return it == arguments_.end() ? std::vector<std::uint32_t>{} : it->second;
}

int FakeResponder::Calls(std::uint32_t procedure) const {
  const std::lock_guard lock(mutex_);
  const auto it = calls_.find(procedure);
  return it == calls_.end() ? 0 : it->second;
}

bool FakeResponder::ClientHungUp(int withinMs) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
  while (open_ > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
  return open_ == 0;
}

void FakeResponder::Serve() {
  while (!quit_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kTickMs) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++open_;
    Converse(fd);
    close(fd);
    --open_;
  }
}

void FakeResponder::Converse(int fd) {
  for (;;) {
    // One call, in as many fragments as the client sends.
    std::vector<char> call;
    bool last = false;
    while (!last) {
      std::uint32_t header = 0;
      if (!ReadExactly(fd, reinterpret_cast<char*>(&header), 4, quit_)) return;
      header = ntohl(header);
      last = (header & kLastFragment) != 0;
      const std::size_t start = call.size();
      call.resize(start + (header & ~kLastFragment));
      if (!ReadExactly(fd, call.data() + start, call.size() - start, quit_)) return;
    }
    const std::uint32_t xid = WordAt(call, 0);
    const std::uint32_t procedure = WordAt(call, 20);
    // The arguments follow the credential and the verifier, each a flavour and a body.
    std::size_t arguments = 24;
    for (int i = 0; i < 2; ++i) arguments += 8 + ((WordAt(call, arguments + 4) + 3) & ~3u);
    // The write's data length, or the read's request size: the second word either way.
    const std::uint32_t argument = WordAt(call, arguments + (procedure == kProcWrite ? 16 : 4));
    bool hostile = false;
    std::uint32_t linkError = 0;
    {
      const std::lock_guard lock(mutex_);
      ++calls_[procedure];
      std::vector<std::uint32_t>& words = arguments_[procedure];
      words.clear();
      for (std::size_t at = arguments; at + 4 <= call.size() && words.size() < 4; at += 4) {
        words.push_back(WordAt(call, at));
      }
      hostile = procedure == hostileProcedure_;
      linkError = linkError_;
    }
    if (hostile) {
      Misbehave(fd, xid, argument);
      return;
    }
    if (!SendRecord(fd, Reply(xid, Results(procedure, argument, port_, linkError)))) return;
  }
}

void FakeResponder::Misbehave(int fd, std::uint32_t xid, std::uint32_t requested) {
  Hostility hostility = Hostility::Silent;
  std::uint32_t procedure = 0;
  {
    const std::lock_guard lock(mutex_);
    hostility = hostility_;
    procedure = hostileProcedure_;
  }
  bool sent = true;
  switch (hostility) {
    case Hostility::EndlessFragment:
      sent = Send(fd, {0x7FFFFFFFu});
      break;
    case Hostility::HugeRead:
      // More is announced than will ever come, so only the decoder's bound ends the call soon.
      sent = Send(fd, {0x7FFFFFFFu});
      sent = sent && Send(fd, Reply(xid, {0, 4, 0xFFFFFFF0u}));
      break;
    case Hostility::MoreThanAsked: {
      Words results{0, 4, requested + 1};
      if (procedure == kProcRead) {
        results.insert(results.end(), requested / 4 + 1, 0x78787878u);
      } else {
        results = {0, requested + 1};
      }
      sent = SendRecord(fd, Reply(xid, results));
      break;
    }
    default:
      break;
  }
  // Until the client hangs up: a reply for another call, a record that is no reply, an empty
  // record, or one more byte of the endless fragment, every tick.
  for (std::uint32_t tick = 1; sent && !quit_ && tick * kTickMs < kHostileForMs; ++tick) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kTickMs) > 0) {
      char byte = 0;
      if (recv(fd, &byte, 1, 0) <= 0) return;
    }
    switch (hostility) {
      case Hostility::OtherXids:
        sent = SendRecord(fd, Reply(xid + tick, Results(procedure, requested, port_, 0)));
        break;
      case Hostility::Undecodable:
        sent = SendRecord(fd, {xid, 1, 7});
        break;
      case Hostility::EmptyRecords:
        sent = Send(fd, {kLastFragment});
        break;
      case Hostility::EndlessFragment:
        sent = send(fd, "", 1, MSG_NOSIGNAL) == 1;
        break;
      default:
        break;
    }
  }
}

}  // namespace corvload::testing
