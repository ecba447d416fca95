#include "backends/prologix/prologix_visa.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "backends/prologix/serial_transport.h"
#include "backends/prologix/tcp_transport.h"

namespace corvload {

namespace {

using prologix::LinkResult;
using std::chrono::milliseconds;

constexpr char kEscape = 27;

constexpr std::array<PrologixStatusRow, 9> kStatusTable{{
    {PrologixEvent::PortMissing,
     "opening: no such serial port, unknown host, or nothing listens on the port",
     VI_ERROR_RSRC_NFOUND},
    {PrologixEvent::PortBusy,
     "opening: the serial port is in use by another program or not open to this user",
     VI_ERROR_RSRC_BUSY},
    {PrologixEvent::OpenFailed,
     "opening: any other failure, or the adapter went away during the setup commands",
     VI_ERROR_RSRC_NFOUND},
    {PrologixEvent::NoAnswer,
     "no answer ended by LF within the session timeout: the adapter answers nothing, no "
     "instrument is at the address (the adapter then answers nothing to ++read), the "
     "instrument is slower than the timeout, or the adapter was reset behind a port that "
     "stayed open and forgot its settings",
     VI_ERROR_TMO},
    {PrologixEvent::WriteStuck, "the adapter took no bytes within the session timeout",
     VI_ERROR_TMO},
    {PrologixEvent::LinkLost,
     "the serial port or the connection went away: adapter unplugged, switched off, or reset "
     "(the USB form leaves the bus, the Ethernet form drops the connection)",
     VI_ERROR_CONN_LOST},
    {PrologixEvent::IoError, "any other error of the serial port or the socket", VI_ERROR_IO},
    {PrologixEvent::UsedAfterLoss, "a call on a session whose adapter has gone away",
     VI_ERROR_CONN_LOST},
    {PrologixEvent::Flooding,
     "the adapter kept sending bytes no read asked for beyond the discard budget (1 MiB or "
     "6 s); the link is given up",
     VI_ERROR_IO},
}};

ViStatus OpenFailure(LinkResult result) {
  switch (result) {
    case LinkResult::NotFound:
      return PrologixStatus(PrologixEvent::PortMissing);
    case LinkResult::Busy:
      return PrologixStatus(PrologixEvent::PortBusy);
    default:
      return PrologixStatus(PrologixEvent::OpenFailed);
  }
}

// A session timeout as a wait the transports accept.
milliseconds WaitFor(ViUInt32 timeoutMs) {
  return milliseconds(std::min<long long>(timeoutMs, INT_MAX));
}

int AdapterReadTimeoutMs(ViUInt32 sessionTimeoutMs) {
  const auto longest = static_cast<ViUInt32>(PrologixVisa::kLongestAdapterRead.count());
  return static_cast<int>(std::clamp<ViUInt32>(sessionTimeoutMs, 1, longest));
}

// Data bytes that the adapter would otherwise take for line ends, escapes or the start of a
// command go with an ESC in front; the line itself ends with one LF.
QByteArray DataLine(const ViByte* buf, ViUInt32 count) {
  QByteArray line;
  line.reserve(static_cast<qsizetype>(count) + 8);
  for (ViUInt32 i = 0; i < count; ++i) {
    const char c = static_cast<char>(buf[i]);
    if (c == kEscape || c == '\r' || c == '\n' || c == '+') line += kEscape;
    line += c;
  }
  line += '\n';
  return line;
}

}  // namespace

std::span<const PrologixStatusRow> PrologixStatusTable() { return kStatusTable; }

ViStatus PrologixStatus(PrologixEvent event) {
  const auto row = std::find_if(kStatusTable.begin(), kStatusTable.end(),
                                [event](const PrologixStatusRow& r) { return r.event == event; });
  return row == kStatusTable.end() ? VI_ERROR_SYSTEM_ERROR : row->status;
}

PrologixVisa::PrologixVisa(std::unique_ptr<prologix::Transport> transport, Clock clock)
    : GpibBoard(Conventions{
          .firstHandle = 0x2000,
          // The basic command set can send Go To Local to the addressed instrument, and nothing
          // else of what viGpibControlREN offers; REN stays with the adapter.
          .goToLocalModes = (1u << VI_GPIB_REN_DEASSERT_GTL) | (1u << VI_GPIB_REN_ADDRESS_GTL),
          .otherModes = VI_ERROR_NSUP_MODE}),
      transport_(std::move(transport)),
      clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

PrologixVisa::~PrologixVisa() { CloseEverything(); }

QString PrologixVisa::Description() const {
  return "Prologix adapter on " + transport_->Describe();
}

ViStatus PrologixVisa::Failure(LinkResult result) {
  switch (result) {
    case LinkResult::Ok:
      return VI_SUCCESS;
    case LinkResult::TimedOut:
      return PrologixStatus(PrologixEvent::WriteStuck);
    case LinkResult::Lost:
    case LinkResult::NotFound:
      lost_ = true;
      return PrologixStatus(PrologixEvent::LinkLost);
    default:
      lost_ = true;
      return PrologixStatus(PrologixEvent::IoError);
  }
}

ViStatus PrologixVisa::OpenInstrument(int, ViUInt32, std::unique_ptr<Instrument>* instrument) {
  if (!linkOpen_) {
    const ViStatus status = OpenLink();
    if (status < VI_SUCCESS) return status;
  } else if (lost_) {
    return PrologixStatus(PrologixEvent::UsedAfterLoss);
  }
  *instrument = std::make_unique<Instrument>();
  return VI_SUCCESS;
}

ViStatus PrologixVisa::OpenLink() {
  const LinkResult opened = transport_->Open(kOpenTimeout);
  if (opened != LinkResult::Ok) return OpenFailure(opened);
  // Controller, no read after each write, EOI with the last byte, nothing appended: every
  // byte the instrument sees is one the program wrote.
  if (transport_->Write("++mode 1\n++auto 0\n++eoi 1\n++eos 3\n", kOpenTimeout) != LinkResult::Ok) {
    transport_->Close();
    return PrologixStatus(PrologixEvent::OpenFailed);
  }
  // An answer left over from an earlier program, or a greeting, must not be taken for the
  // answer to this program's first query. One that never ends is found by the first exchange.
  LinkResult failure = LinkResult::Ok;
  if (Drain(clock_() + kSetupQuiet, kSetupQuiet, kSetupLongest, &failure) == Drained::Failed) {
    transport_->Close();
    return PrologixStatus(PrologixEvent::OpenFailed);
  }
  linkOpen_ = true;
  lost_ = false;
  adapterAddress_ = -1;
  adapterReadTimeoutMs_ = -1;
  reading_ = false;
  resync_ = false;
  inbox_.clear();
  return VI_SUCCESS;
}

PrologixVisa::Drained PrologixVisa::Drain(TimePoint quietUntil, milliseconds quiet,
                                          milliseconds longest, LinkResult* failure) {
  const TimePoint start = clock_();
  qsizetype dropped = 0;
  QByteArray scratch;
  for (;;) {
    const TimePoint now = clock_();
    if (dropped > kDiscardMostBytes || now - start >= longest) return Drained::Flooding;
    const milliseconds wait =
        quietUntil <= now
            ? milliseconds(0)
            : std::chrono::ceil<milliseconds>(std::min(quietUntil, start + longest) - now);
    scratch.clear();
    const LinkResult r = transport_->Read(&scratch, wait);
    if (r == LinkResult::TimedOut) {
      if (clock_() >= quietUntil) return Drained::Quiet;
    } else if (r != LinkResult::Ok) {
      *failure = r;
      return Drained::Failed;
    } else {
      dropped += scratch.size();
      // Bytes already waiting say nothing of when the adapter last sent.
      if (wait > milliseconds(0)) quietUntil = std::max(quietUntil, clock_() + quiet);
    }
  }
}

// What arrives while no answer is being read belongs to a read that timed out earlier; the
// instrument would have dropped that answer anyway when it was written to again. After such a
// read the adapter may still be passing the answer on: it is over once the adapter has been
// quiet for its read timeout.
ViStatus PrologixVisa::DropLateBytes() {
  inbox_.clear();
  reading_ = false;
  const milliseconds quiet =
      resync_ ? milliseconds(adapterReadTimeoutMs_) + kAdapterSlack : milliseconds(0);
  const TimePoint quietUntil = resync_ ? lastActivity_ + quiet : clock_();
  LinkResult failure = LinkResult::Ok;
  switch (Drain(quietUntil, quiet, kDiscardLongest, &failure)) {
    case Drained::Quiet:
      resync_ = false;
      return VI_SUCCESS;
    case Drained::Flooding:
      lost_ = true;
      return PrologixStatus(PrologixEvent::Flooding);
    case Drained::Failed:
      break;
  }
  return Failure(failure);
}

QByteArray PrologixVisa::AddressLine(const Instrument& session) const {
  if (session.address == adapterAddress_) return {};
  return "++addr " + QByteArray::number(session.address) + "\n";
}

ViStatus PrologixVisa::Send(const QByteArray& bytes, const Instrument& session) {
  const LinkResult r = transport_->Write(bytes, WaitFor(session.timeoutMs));
  if (r != LinkResult::Ok) return Failure(r);
  adapterAddress_ = session.address;
  return VI_SUCCESS;
}

ViStatus PrologixVisa::Write(Instrument& session, const ViByte* buf, ViUInt32 count,
                             ViUInt32* done) {
  if (lost_) return PrologixStatus(PrologixEvent::UsedAfterLoss);
  ViStatus status = DropLateBytes();
  if (status < VI_SUCCESS || count == 0) return status;
  status = Send(AddressLine(session) + DataLine(buf, count), session);
  if (status < VI_SUCCESS) return status;
  *done = count;
  return VI_SUCCESS;
}

ViStatus PrologixVisa::Read(Instrument& session, ViByte* buf, ViUInt32 count, ViUInt32* done) {
  if (lost_) return PrologixStatus(PrologixEvent::UsedAfterLoss);
  const bool endless = session.timeoutMs == VI_TMO_INFINITE;
  const TimePoint deadline = clock_() + milliseconds(session.timeoutMs);
  const QByteArray readCommand = "++read eoi\n";

  if (!reading_) {
    const ViStatus dropped = DropLateBytes();
    if (dropped < VI_SUCCESS) return dropped;
    const int readTimeout = AdapterReadTimeoutMs(session.timeoutMs);
    QByteArray request = AddressLine(session);
    if (readTimeout != adapterReadTimeoutMs_) {
      request += "++read_tmo_ms " + QByteArray::number(readTimeout) + "\n";
    }
    const ViStatus sent = Send(request + readCommand, session);
    if (sent < VI_SUCCESS) return sent;
    adapterReadTimeoutMs_ = readTimeout;
    reading_ = true;
    lastActivity_ = clock_();
  }

  // What has come moves on into the caller's buffer, so the link holds no more than one read
  // of the transport however long the answer.
  ViUInt32 got = 0;
  const auto finish = [&](ViStatus status) {
    *done = got;
    return status;
  };
  for (;;) {
    const qsizetype end = inbox_.indexOf('\n');
    const qsizetype take =
        std::min(static_cast<qsizetype>(count - got), end >= 0 ? end + 1 : inbox_.size());
    if (take > 0) {
      std::memcpy(buf + got, inbox_.constData(), static_cast<std::size_t>(take));
      inbox_.remove(0, take);
      got += static_cast<ViUInt32>(take);
    }
    if (end >= 0 && take == end + 1) {
      reading_ = false;
      return finish(VI_SUCCESS);
    }
    // The rest stays for the next read, which asks the adapter for nothing new.
    if (got == count) return finish(VI_SUCCESS_MAX_CNT);
    const TimePoint now = clock_();
    if (!endless && now >= deadline) {
      reading_ = false;
      resync_ = true;
      return finish(PrologixStatus(PrologixEvent::NoAnswer));
    }
    const TimePoint adapterGaveUp =
        lastActivity_ + milliseconds(adapterReadTimeoutMs_) + kAdapterSlack;
    if (now >= adapterGaveUp) {
      const ViStatus sent = Send(readCommand, session);
      if (sent < VI_SUCCESS) return finish(sent);
      lastActivity_ = clock_();
      continue;
    }
    const TimePoint until = endless ? adapterGaveUp : std::min(deadline, adapterGaveUp);
    const auto wait = std::chrono::ceil<milliseconds>(until - now);
    const LinkResult r = transport_->Read(&inbox_, wait);
    if (r == LinkResult::Ok) {
      lastActivity_ = clock_();
    } else if (r != LinkResult::TimedOut) {
      return finish(Failure(r));
    }
  }
}

ViStatus PrologixVisa::GoToLocal(Instrument& session) {
  if (lost_) return PrologixStatus(PrologixEvent::UsedAfterLoss);
  const ViStatus status = DropLateBytes();
  if (status < VI_SUCCESS) return status;
  return Send(AddressLine(session) + "++loc\n", session);
}

ViStatus PrologixVisa::CloseInstrument(Instrument&) {
  if (InstrumentSessions() == 0 && linkOpen_) {
    transport_->Close();
    linkOpen_ = false;
    lost_ = false;
  }
  return VI_SUCCESS;
}

std::unique_ptr<PrologixVisa> MakePrologixSerialVisa(const QString& device) {
  return std::make_unique<PrologixVisa>(std::make_unique<prologix::SerialTransport>(device));
}

std::unique_ptr<PrologixVisa> MakePrologixTcpVisa(const QString& host, quint16 port) {
  return std::make_unique<PrologixVisa>(std::make_unique<prologix::TcpTransport>(host, port));
}

}  // namespace corvload
