#pragma once
// Board GPIB0 through a Prologix-style adapter: GPIB-USB on a serial port or GPIB-ETHERNET on
// TCP. Only the basic "++" commands that the clones support too are used.
//
// The adapter does not say where an answer ends, so a read ends at the LF that ends every
// IEEE 488.2 response message. Its own read timeout is 3 s at most: a longer session timeout
// is met by asking it to read again until the session timeout has passed.
//
// Bytes that no read asked for are dropped before each exchange, within a budget of bytes and
// time; after a read that timed out, until the adapter has been quiet for its read timeout, so
// that an answer that comes late is not taken for the next one.
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <span>

#include "backends/board/gpib_board.h"
#include "backends/prologix/prologix_transport.h"

namespace corvload {

// What can go wrong on the way to an adapter, and the VISA status the caller sees for it.
enum class PrologixEvent {
  PortMissing,
  PortBusy,
  OpenFailed,
  NoAnswer,
  WriteStuck,
  LinkLost,
  IoError,
  UsedAfterLoss,
  Flooding,
};

struct PrologixStatusRow {
  PrologixEvent event;
  const char* meaning;
  ViStatus status;
};

std::span<const PrologixStatusRow> PrologixStatusTable();
ViStatus PrologixStatus(PrologixEvent event);

class PrologixVisa : public GpibBoard {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The longest read timeout the adapters accept.
  static constexpr std::chrono::milliseconds kLongestAdapterRead{3000};
  // After its read timeout the adapter has given up; this much more allows for the way back.
  static constexpr std::chrono::milliseconds kAdapterSlack{100};
  // Opening the port or the connection, and sending the setup commands.
  static constexpr std::chrono::milliseconds kOpenTimeout{3000};
  // Bytes still arriving after the setup are dropped until the adapter has been quiet this long.
  static constexpr std::chrono::milliseconds kSetupQuiet{100};
  static constexpr std::chrono::milliseconds kSetupLongest{1000};
  // Dropping bytes that no read asked for gives up, and the link with it, past either budget:
  // a peer that never falls quiet must not hold the program.
  static constexpr qsizetype kDiscardMostBytes = 1024 * 1024;
  static constexpr std::chrono::milliseconds kDiscardLongest{2 * kLongestAdapterRead};

  explicit PrologixVisa(std::unique_ptr<prologix::Transport> transport, Clock clock = {});
  ~PrologixVisa() override;

  // Where the adapter is, for the operator and the log.
  QString Description() const override;
  // What the system said about the last failure of the port or connection.
  QString LastError() const { return transport_->LastError(); }
  QString LastCause() const override { return transport_->LastError(); }

 protected:
  ViStatus OpenInstrument(int address, ViUInt32 timeoutMs,
                          std::unique_ptr<Instrument>* instrument) override;
  ViStatus Write(Instrument& session, const ViByte* buf, ViUInt32 count, ViUInt32* done) override;
  ViStatus Read(Instrument& session, ViByte* buf, ViUInt32 count, ViUInt32* done) override;
  ViStatus GoToLocal(Instrument& session) override;
  // The port stays open only while a session needs it, so that an adapter plugged in again is
  // found by the next run.
  ViStatus CloseInstrument(Instrument& session) override;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  ViStatus OpenLink();
  ViStatus Failure(prologix::LinkResult result);
  enum class Drained { Quiet, Flooding, Failed };
  // Reads and drops what the adapter sends until it has been quiet until `quietUntil`, each
  // byte that comes while waiting moving that on by `quiet`; Flooding past the discard budget
  // (kDiscardMostBytes, or `longest`), Failed with `failure` when the link fails.
  Drained Drain(TimePoint quietUntil, std::chrono::milliseconds quiet,
                std::chrono::milliseconds longest, prologix::LinkResult* failure);
  ViStatus DropLateBytes();
  ViStatus Send(const QByteArray& bytes, const Instrument& session);
  QByteArray AddressLine(const Instrument& session) const;

  std::unique_ptr<prologix::Transport> transport_;
  Clock clock_;

  bool linkOpen_ = false;
  bool lost_ = false;
  // What the adapter was last told; -1 when unknown.
  int adapterAddress_ = -1;
  int adapterReadTimeoutMs_ = -1;
  // An answer was asked for and its end has not been taken yet.
  bool reading_ = false;
  // A read timed out: the adapter may still pass its answer on.
  bool resync_ = false;
  // When the adapter last showed it was reading: the read command, or the last byte.
  TimePoint lastActivity_{};
  QByteArray inbox_;
};

std::unique_ptr<PrologixVisa> MakePrologixSerialVisa(const QString& device);
std::unique_ptr<PrologixVisa> MakePrologixTcpVisa(const QString& host, quint16 port);

}  // namespace corvload
