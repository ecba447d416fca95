/*
 * Serves board sessions over VXI-11 by giving each instrument session a Link of its own.
 * OpenInstrument creates the session and its link; the other operations take the link from the
 * session and pass on that session's current timeout. They rely on being handed only sessions made
 * here, since LinkOf casts without a check.
 */
#include "backends/vxi11/vxi11_visa.h"

#include "common/host_text.h"

namespace corvload::vxi11 {

// The base is built before the members, so its settings read the timing parameter, not timing_.
Vxi11Visa::Vxi11Visa(Target target, Timing timing)
    : GpibBoard(Conventions{.firstHandle = 0x2000,
                            .initialTimeoutMs = static_cast<ViUInt32>(timing.open.count()),
                            // VXI-11 offers going to local; the other REN operations belong
                            // to the gateway's controller.
                            .goToLocalModes = 1u << VI_GPIB_REN_DEASSERT_GTL,
                            .otherModes = VI_ERROR_NSUP_OPER,
                            .openForgetsCause = true}),
      target_(std::move(target)),
      timing_(timing) {}

// Every link is destroyed on its device.
Vxi11Visa::~Vxi11Visa() { CloseEverything(); }

QString Vxi11Visa::Description() const {
  const Endpoint& e = target_.endpoint;
  // Port 0 leaves the choice to the port mapper, so there is no port to show.
  const QString where = e.port == 0 ? BracketedHost(e.host) : HostWithPort(e.host, e.port);
  return QStringLiteral("VXI-11 ") +
         (target_.singleInstrument ? QStringLiteral("LXI instrument ")
                                   : QStringLiteral("LAN/GPIB gateway ")) +
         where + ", device " + target_.deviceName;
}

QString Vxi11Visa::DeviceAt(int address) const {
  if (target_.singleInstrument) return target_.deviceName;
  // Address 7 on interface "gpib0" becomes "gpib0,7".
  return target_.deviceName + ',' + QString::number(address);
}

// The caller's timeout is ignored; timing_ bounds the opening. On failure *instrument is left
// untouched.
ViStatus Vxi11Visa::OpenInstrument(int address, ViUInt32, std::unique_ptr<Instrument>* instrument) {
  auto session = std::make_unique<Session>();
  QString cause;
  const ViStatus status =
      Link::Open(target_.endpoint, DeviceAt(address), timing_, &session->link, &cause);
  SetLastCause(cause);
  if (status >= VI_SUCCESS) *instrument = std::move(session);
  return status;
}

ViStatus Vxi11Visa::Write(Instrument& session, const ViByte* buf, ViUInt32 count, ViUInt32* done) {
  return LinkOf(session).Write(buf, count, done, session.timeoutMs);
}

ViStatus Vxi11Visa::Read(Instrument& session, ViByte* buf, ViUInt32 count, ViUInt32* done) {
  return LinkOf(session).Read(buf, count, done, session.timeoutMs);
}

ViStatus Vxi11Visa::GoToLocal(Instrument& session) {
  return LinkOf(session).GoToLocal(session.timeoutMs);
}

ViStatus Vxi11Visa::CloseInstrument(Instrument& session) {
  // Link::Close reports nothing, so closing succeeds even if the peer is gone.
  LinkOf(session).Close(session.timeoutMs);
  return VI_SUCCESS;
}

}  // namespace corvload::vxi11
