#pragma once
// Opening and closing the instrument session and every VISA call the runs make.
#include <QByteArray>
#include <QString>
#include <optional>

#include "link/link_state.h"
#include "link/visa.h"

namespace corvload {

class CommSettings;
class RunToolkit;

// "GPIB0::<address>::INSTR" from the address text.
QByteArray ResourceNameFor(const QString& addressText);
// The timeout in milliseconds, halves to even; nothing when it leaves the 32-bit signed range.
std::optional<std::int32_t> TimeoutValueFor(const QString& timeoutText);

// "An error ocurred during communication!" after a beep.
void ShowCommunicationFailure(RunToolkit& toolkit);

class InstrumentLink {
 public:
  InstrumentLink(Visa& visa, LinkState& state, RunToolkit& toolkit, CommSettings& settings)
      : visa_(visa), state_(state), toolkit_(toolkit), settings_(settings) {}

  void InitializeComm();
  void UnInitializeComm();
  void SendCommandLine(const QByteArray& line);
  // Writes the error query and reads the answer into the reply buffer. Returns the first
  // negative status of the two calls, or the read's status when both succeeded.
  ViStatus QueryInstrumentError();
  void DescribeStatus();
  void ReturnToLocal();

  // The VISA description of the last status, as a box shows it after "Error: ".
  QString StatusDescription() const;

 private:
  Visa& visa_;
  LinkState& state_;
  RunToolkit& toolkit_;
  CommSettings& settings_;
};

}  // namespace corvload
