#pragma once
// A simulated bus and a simulated Prologix adapter served from a thread of their own, so that a
// client in the test's thread can block on its port as it would on real hardware.
#include <QSemaphore>
#include <QThread>
#include <functional>
#include <vector>

#include "backends/simulated/simulated_visa.h"
#include "instruments/scpi_instrument.h"
#include "sim/prologix_service.h"

namespace corvload::testing {

class ServiceThread : public QThread {
 public:
  ServiceThread(std::vector<InstrumentDescription> bus, sim::PrologixService::Form form);
  ~ServiceThread() override;

  bool started = false;
  QString error;
  quint16 port = 0;
  QString devicePath;

  // Runs `action` on the service's thread and waits for it: unplug the adapter, look at the bus.
  void OnServiceThread(const std::function<void(SimulatedVisa&, sim::PrologixService&)>& action);

 protected:
  void run() override;

 private:
  std::vector<InstrumentDescription> bus_;
  sim::PrologixService::Form form_;
  QSemaphore ready_;
  QObject* context_ = nullptr;
  SimulatedVisa* visa_ = nullptr;
  sim::PrologixService* service_ = nullptr;
};

// Instruments at 5, 7 and 12, each with its own identity.
std::vector<InstrumentDescription> ThreeInstruments();

}  // namespace corvload::testing
