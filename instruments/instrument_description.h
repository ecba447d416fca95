#pragma once
// What a simulated instrument on the bus is: its address, its identity, the commands it
// understands beyond the common ones, and how it behaves. Bus files are read into these.
#include <QByteArray>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

#include "instruments/scpi_errors.h"

namespace corvload {

struct InstrumentDescription {
  int address = 7;
  QByteArray idn;
  // Commands beyond the IEEE 488.2 common commands and SYSTem:ERRor?: a header such as
  // "[SOURce:]FREQuency[:CW]", optionally followed by its parameters, e.g.
  // "[SOURce:]FREQuency[:CW] <numeric:Hz:1e3:6e9>". A header that ends in "?" is a query only.
  // A header without parameters accepts anything, and its query returns what was last sent.
  QStringList headers;
  std::chrono::milliseconds replyDelay{0};
  // Errors already in the queue when the instrument starts, as earlier use leaves them.
  std::vector<ScpiError> queuedErrors;
  // When set, what SYSTem:ERRor? answers instead of the queue: an instrument that keeps no
  // SCPI error queue.
  std::optional<QByteArray> errorQueryReply;
};

}  // namespace corvload
