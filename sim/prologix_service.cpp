/*
 * Carries bytes between host connections and one PrologixAdapter, driven by Qt event-loop
 * callbacks, so the thread that calls Start has to run an event loop. Received bytes pass through
 * the connection's own line reader, and the adapter's joined answers go back at once or, when the
 * bus counted waiting time, after a timer of that length. Network clients share the one adapter,
 * so a setting changed by one applies to the others. While an answer is pending or too much output
 * is unsent, input is left unread in the socket or terminal.
 */
#include "sim/prologix_service.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstring>

#include "common/unique_fd.h"
#include "sim/bus_waits.h"
#include "sim/listener.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#endif

namespace corvload::sim {

// Holds the state of both forms. The fields of the form not in use stay empty, which lets Stop
// close both without asking which one ran.
struct PrologixService::Impl {
  Impl(Visa& b, Form f, quint16 p, const QHostAddress& a, BusWaits* w)
      : bus(b), form(f), port(p), address(a), waits(w) {}

  // A network client of the adapter.
  struct Client {
    // One reader per client, so that half a line or a pending ESC from one connection does not run
    // into the bytes of another.
    PrologixLineReader reader;
    bool waiting = false;  // its answer waits for what the adapter waited for on the bus
  };

  bool StartTcp(QString* error);
  bool StartPty(QString* error);
  void ServeSocket(QTcpSocket* socket);
  void StopTcp();
  // What the adapter answers to `bytes`, and how long it waited on the bus to answer it.
  QByteArray Handle(PrologixLineReader& reader, const QByteArray& bytes,
                    std::chrono::milliseconds* waited);
#if defined(Q_OS_UNIX)
  void ServePty();
  void WriteToPty(const QByteArray& bytes);
  void StopPty();
  UniqueFd master;
  UniqueFd hold;  // keeps the terminal open between clients, as the adapter keeps its port
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QSocketNotifier> writable;
  PrologixLineReader ptyReader;
  QByteArray ptyUnsent;  // answers the terminal had no room for yet
  bool ptyWaiting = false;
#endif

  Visa& bus;
  Form form;
  quint16 port;
  QHostAddress address;
  BusWaits* waits;
  std::unique_ptr<PrologixAdapter> adapter;
  std::unique_ptr<Listener> listener;
  std::map<QTcpSocket*, Client> clients;
  QString devicePath;
};

PrologixService::PrologixService(Visa& bus, Form form, quint16 port, const QHostAddress& address,
                                 BusWaits* waits)
    : impl_(std::make_unique<Impl>(bus, form, port, address, waits)) {}

PrologixService::~PrologixService() { Stop(); }

bool PrologixService::Start(QString* error) {
  // Starting again begins afresh: open connections are closed and the new adapter has default
  // settings, without those the old one had saved.
  Stop();
  impl_->adapter = std::make_unique<PrologixAdapter>(
      impl_->bus, impl_->form == Form::Ethernet ? PrologixAdapter::Model::Ethernet
                                                : PrologixAdapter::Model::Usb);
  const bool started =
      impl_->form == Form::Ethernet ? impl_->StartTcp(error) : impl_->StartPty(error);
  // A pseudo-terminal that failed halfway leaves descriptors open; they are closed here, and the
  // adapter goes too.
  if (!started) Stop();
  return started;
}

// Also runs before each start and from the destructor, so it has to cope with nothing being open.
// The connections go first because their callbacks use the adapter.
void PrologixService::Stop() {
  impl_->StopTcp();
#if defined(Q_OS_UNIX)
  impl_->StopPty();
#endif
  impl_->adapter.reset();
}

QString PrologixService::Describe() const {
  if (impl_->form == Form::Ethernet) {
    return "Prologix GPIB-ETHERNET adapter on " + impl_->address.toString() + ":" +
           QString::number(Port());
  }
  return "Prologix GPIB-USB adapter on " + impl_->devicePath;
}

QStringList PrologixService::Reach() const {
  if (impl_->form == Form::Ethernet) {
    const QString host = ReachableHost(impl_->address);
    return {QStringLiteral("Corvload interface: prologix://%1:%2").arg(host).arg(Port()),
            QStringLiteral("pyvisa resource:    TCPIP::%1::%2::SOCKET (the adapter's own "
                           "\"++\" commands, then the instrument's)")
                .arg(host)
                .arg(Port()),
            QStringLiteral("lxi command:        (none: lxi speaks VXI-11 and raw SCPI, not the "
                           "adapter's commands)")};
  }
  return {QStringLiteral("Corvload interface: prologix:%1").arg(impl_->devicePath),
          QStringLiteral("pyvisa resource:    ASRL%1::INSTR").arg(impl_->devicePath),
          QStringLiteral("lxi command:        (none: lxi does not open serial ports)")};
}

// If port 0 was asked for, the listener knows the number that was picked. Without a listener this
// is the requested port.
quint16 PrologixService::Port() const {
  return impl_->listener ? impl_->listener->Port() : impl_->port;
}

QString PrologixService::DevicePath() const { return impl_->devicePath; }

bool PrologixService::Impl::StartTcp(QString* error) {
  listener = std::make_unique<Listener>([this](QTcpSocket* socket) {
    socket->setParent(listener.get());
    // Once 64 KiB are buffered here, further bytes stay with the system and TCP slows the sender
    // down. Leaving input unread in ServeSocket holds a client back because of this limit.
    socket->setReadBufferSize(64 * 1024);
    clients[socket] = {};
    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                     [this, socket] { ServeSocket(socket); });
    // Resumes a client held back by unsent answers: input that is already buffered may bring no
    // further readyRead.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                     [this, socket] { ServeSocket(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
      clients.erase(socket);
      // The signal can come from inside a call on this very socket, so the deletion waits for the
      // event loop.
      socket->deleteLater();
      if (listener) listener->Freed();
    });
  });
  QString why;
  if (!listener->Listen(address, port, &why)) {
    *error = "Prologix GPIB-ETHERNET adapter: cannot listen on " + address.toString() + ":" +
             QString::number(port) + ": " + why;
    listener.reset();
    return false;
  }
  return true;
}

// One chunk may complete no line, one or several; the answers are joined in line order. The
// waiting time is taken once, after the last line, so it covers the whole chunk. Without a
// BusWaits it is zero and answers go out at once.
QByteArray PrologixService::Impl::Handle(PrologixLineReader& reader, const QByteArray& bytes,
                                         std::chrono::milliseconds* waited) {
  QByteArray out;
  for (const PrologixLine& line : reader.Feed(bytes)) out += adapter->Handle(line);
  *waited = waits ? waits->Take() : std::chrono::milliseconds(0);
  return out;
}

// Handles at most one chunk per call. Each call checks all conditions again, so a superfluous one
// does nothing, and input left unread is picked up by a later signal, queued call or timer.
void PrologixService::Impl::ServeSocket(QTcpSocket* socket) {
  const auto client = clients.find(socket);
  if (client == clients.end() || !adapter || client->second.waiting ||
      socket->bytesToWrite() > kLargestUnsent || socket->bytesAvailable() == 0) {
    return;
  }
  std::chrono::milliseconds waited{0};
  const QByteArray out =
      Handle(client->second.reader,
             socket->read(std::min<qint64>(socket->bytesAvailable(), 64 * 1024)), &waited);
  if (waited.count() <= 0) {
    if (!out.isEmpty()) {
      socket->write(out);
      socket->flush();
    }
    // More may have come than one read takes.
    if (socket->bytesAvailable() > 0) {
      // Queued instead of looped, so that other clients get their turn between two chunks.
      QMetaObject::invokeMethod(
          socket, [this, socket] { ServeSocket(socket); }, Qt::QueuedConnection);
    }
    return;
  }
  // What the adapter waited for on the bus holds this client, nobody else.
  client->second.waiting = true;
  // If 500 ms were counted, the answer leaves 500 ms from now while the event loop serves others.
  // Deleting the socket cancels the timer; the lookup covers a client that has disconnected but is
  // not deleted yet.
  QTimer::singleShot(waited, socket, [this, socket, out] {
    const auto again = clients.find(socket);
    if (again == clients.end()) return;
    again->second.waiting = false;
    if (!out.isEmpty()) {
      socket->write(out);
      socket->flush();
    }
    // Lines that came during the wait had their readyRead ignored, so they are fetched now.
    ServeSocket(socket);
  });
}

void PrologixService::Impl::StopTcp() {
  for (auto& [socket, client] : clients) {
    // Signals are cut before abort(), which would otherwise run the disconnected handler and erase
    // from the map during this loop.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
  }
  clients.clear();
  listener.reset();
}

#if defined(Q_OS_UNIX)

// Returns at the first failure with the system's error text and leaves what is already open for
// Stop to close.
bool PrologixService::Impl::StartPty(QString* error) {
  auto fail = [&](const char* what) {
    *error = QStringLiteral("Prologix GPIB-USB adapter: ") + what + ": " +
             QString::fromLocal8Bit(std::strerror(errno));
    return false;
  };
  master.Reset(posix_openpt(O_RDWR | O_NOCTTY));
  if (!master.IsValid()) return fail("no pseudo-terminal");
  if (grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0)
    return fail("pseudo-terminal not usable");
  const char* name = ptsname(master.Get());
  if (name == nullptr) return fail("pseudo-terminal without a name");
  devicePath = QString::fromLocal8Bit(name);
  hold.Reset(open(name, O_RDWR | O_NOCTTY));
  if (!hold.IsValid()) return fail("cannot open the pseudo-terminal");
  // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
  termios attributes{};
  if (tcgetattr(hold.Get(), &attributes) != 0) return fail("cannot read the terminal settings");
  cfmakeraw(&attributes);
  if (tcsetattr(hold.Get(), TCSANOW, &attributes) != 0) return fail("cannot make the terminal raw");
  const int flags = fcntl(master.Get(), F_GETFL);
  // A full terminal must make write() fail with EAGAIN instead of blocking the event loop;
  // WriteToPty depends on it.
  if (flags < 0 || fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail("cannot make the pseudo-terminal non-blocking");
  }
  notifier = std::make_unique<QSocketNotifier>(master.Get(), QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                   [this] { ServePty(); });
  writable = std::make_unique<QSocketNotifier>(master.Get(), QSocketNotifier::Write);
  // A terminal with room would trigger this notifier continually, so it is enabled just while
  // unsent bytes remain.
  writable->setEnabled(false);
  QObject::connect(writable.get(), &QSocketNotifier::activated, writable.get(),
                   [this] { WriteToPty({}); });
  return true;
}

void PrologixService::Impl::ServePty() {
  if (ptyWaiting || !adapter || ptyUnsent.size() > kLargestUnsent) return;
  std::array<char, 4096> chunk{};
  // A chunk at a time: what the host sends faster than the adapter answers waits in the
  // terminal.
  const ssize_t n = read(master.Get(), chunk.data(), chunk.size());
  if (n <= 0) return;
  std::chrono::milliseconds waited{0};
  const QByteArray out =
      Handle(ptyReader, QByteArray(chunk.data(), static_cast<qsizetype>(n)), &waited);
  if (waited.count() <= 0) {
    WriteToPty(out);
    return;
  }
  ptyWaiting = true;
  // Bytes left in the terminal would keep triggering the notifier during the wait.
  notifier->setEnabled(false);
  QTimer::singleShot(waited, notifier.get(), [this, out] {
    // Cleared first, because WriteToPty turns reading back on only when no wait is pending.
    ptyWaiting = false;
    WriteToPty(out);
  });
}

// Appends before writing, so answers leave in order even when earlier ones are still queued. The
// write notifier calls it with no bytes to send the rest.
void PrologixService::Impl::WriteToPty(const QByteArray& bytes) {
  ptyUnsent += bytes;
  while (!ptyUnsent.isEmpty()) {
    const ssize_t n =
        write(master.Get(), ptyUnsent.constData(), static_cast<std::size_t>(ptyUnsent.size()));
    if (n > 0) {
      ptyUnsent.remove(0, n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The terminal is full (the rest goes when it has room) or broken (the rest is lost).
      if (n < 0 && errno != EAGAIN) ptyUnsent.clear();
      break;
    }
  }
  writable->setEnabled(!ptyUnsent.isEmpty());
  // Answers nobody reads hold the host's further lines back, in the terminal.
  notifier->setEnabled(!ptyWaiting && ptyUnsent.size() <= kLargestUnsent);
}

// The notifiers go before the descriptor they watch is closed, and the pending answer timer goes
// with the read notifier. The fresh reader forgets any half-received line.
void PrologixService::Impl::StopPty() {
  notifier.reset();
  writable.reset();
  ptyUnsent.clear();
  ptyWaiting = false;
  master.Reset();
  hold.Reset();
  ptyReader = {};
}

#else

bool PrologixService::Impl::StartPty(QString* error) {
  *error = QStringLiteral("Prologix GPIB-USB adapter: pseudo-terminals need a Unix system");
  return false;
}

#endif

}  // namespace corvload::sim
