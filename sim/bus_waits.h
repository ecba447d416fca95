#pragma once
// The simulated bus's waits, counted instead of slept. corvload-sim builds its bus with this
// sleeper, so that a read with nothing to answer, or an instrument's reply delay, holds no one
// but the client it is for: after each call on the bus a service takes the time the call
// would have waited and answers its client once that time has passed, serving others
// meanwhile. A bus that sleeps for itself leaves nothing to take.
#include <chrono>

#include "backends/simulated/simulated_visa.h"

namespace corvload::sim {

class BusWaits {
 public:
  SimulatedVisa::Sleeper Sleeper() {
    return [this](std::chrono::milliseconds wait) { owed_ += wait; };
  }
  // The time the calls since the last Take() would have waited.
  std::chrono::milliseconds Take() { return std::exchange(owed_, std::chrono::milliseconds(0)); }

 private:
  std::chrono::milliseconds owed_{0};
};

}  // namespace corvload::sim
