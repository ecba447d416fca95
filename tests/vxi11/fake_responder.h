#pragma once
// An ONC RPC peer in this process, on a port of 127.0.0.1, that speaks the wire format by hand:
// it answers every call of a VXI-11 session (and a port-mapper lookup) with a well-formed
// reply, except the one procedure it is told to meet as a hostile peer would.
#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvload::testing {

enum class Hostility {
  Silent,           // never answers
  OtherXids,        // a well-formed reply to another call every few milliseconds
  Undecodable,      // a record that is no reply every few milliseconds
  EmptyRecords,     // an empty record every few milliseconds
  EndlessFragment,  // a fragment announced at 2 GiB, trickling in a byte at a time
  HugeRead,         // a read reply claiming 4 GiB of data, then silence
  MoreThanAsked,    // a read reply with one byte more than asked for; a write reply taking
                    // one byte more than was sent
};

class FakeResponder {
 public:
  FakeResponder();
  ~FakeResponder();
  FakeResponder(const FakeResponder&) = delete;
  FakeResponder& operator=(const FakeResponder&) = delete;

  quint16 Port() const { return port_; }
  // The procedure (of whichever program is called) that gets the hostile answer.
  void MisbehaveOn(std::uint32_t procedure, Hostility hostility);
  // Answers create_link with this VXI-11 error code (11: locked by another link).
  void RefuseLinks(std::uint32_t error);
  // How many calls of that procedure came in.
  int Calls(std::uint32_t procedure) const;
  // The first words of the last call's arguments.
  std::vector<std::uint32_t> Arguments(std::uint32_t procedure) const;
  // Whether the client has closed every connection it made, waiting up to `withinMs` for it.
  bool ClientHungUp(int withinMs) const;

 private:
  void Serve();
  void Converse(int fd);
  void Misbehave(int fd, std::uint32_t xid, std::uint32_t requested);

  int listener_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> quit_{false};
  std::atomic<int> open_{0};
  mutable std::mutex mutex_;
  std::map<std::uint32_t, int> calls_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> arguments_;
  std::uint32_t linkError_ = 0;
  std::uint32_t hostileProcedure_ = 0;
  Hostility hostility_ = Hostility::Silent;
  std::thread thread_;
};

}  // namespace corvload::testing
