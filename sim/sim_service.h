#pragma once
// One way in which corvload-sim serves its simulated instruments (a VXI-11 gateway, a raw
// SCPI socket, a Prologix-style adapter). Every service drives the same simulated bus through
// the Visa interface, so the instruments behave as they do for the built-in `@sim` choice.
#include <QString>

namespace corvload::sim {

class SimService {
 public:
  virtual ~SimService() = default;
  // Starts listening; false with the reason in `error`.
  virtual bool Start(QString* error) = 0;
  // Stops listening and releases everything (port mapper registrations included).
  virtual void Stop() = 0;
  // One line for the operator: what is served and where ("VXI-11 gateway on 127.0.0.1:40123").
  virtual QString Describe() const = 0;
};

}  // namespace corvload::sim
