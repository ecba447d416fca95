#pragma once
// The instrument session and every VISA call the runs make. It reports statuses and never
// talks to the operator: the runs decide what to show.
#include <QByteArray>
#include <QString>
#include <optional>

#include "link/comm_settings.h"
#include "link/link_state.h"
#include "link/visa.h"

namespace corvload {

// "GPIB0::<address>::INSTR" from the address text.
QByteArray ResourceNameFor(const QString& addressText);
// The timeout in milliseconds, halves to even; nothing when it is negative or leaves the 32-bit
// signed range (a negative value would reach VISA as "wait forever" or as weeks).
std::optional<std::int32_t> TimeoutValueFor(const QString& timeoutText);

enum class OpenFailure { None, ResourceManager, Instrument, TimeoutRefused, SetTimeout };

struct OpenOutcome {
  OpenFailure failure = OpenFailure::None;
  ViStatus status = VI_SUCCESS;
  bool ok() const { return failure == OpenFailure::None; }
};

// One answer to the error query.
struct QueryAnswer {
  ViStatus status = VI_SUCCESS;  // the failing call's status, or the (first) read's
  bool writeFailed = false;      // the query never reached the instrument; nothing was read
  ViUInt32 length = 0;           // bytes of the answer in the reply buffer (at most its size)
};

class InstrumentLink {
 public:
  InstrumentLink(Visa& visa, LinkState& state) : visa_(visa), state_(state) {}

  bool IsOpen() const { return !state_.SessionClosed; }

  // Opens the resource manager and the instrument and sets the timeout. On failure whatever
  // was opened is closed again, and the outcome says which step failed.
  OpenOutcome Open(const CommTexts& texts);
  // Closes the instrument session, then the resource manager, both even when the first fails.
  // Returns the first failing status, or VI_SUCCESS.
  ViStatus Close();

  ViStatus WriteLine(const QByteArray& line);
  // Writes the error query and, when that worked, reads the answer into the reply buffer
  // after blank-filling it. An answer longer than the buffer is read to its end and the rest
  // discarded, so that it cannot pass for the next line's answer.
  QueryAnswer QueryError();
  ViStatus ReturnToLocal();

  // The VISA description of a status, or its eight hexadecimal digits when the library
  // cannot describe it.
  QString Describe(ViStatus status);

 private:
  Visa& visa_;
  LinkState& state_;
};

}  // namespace corvload
