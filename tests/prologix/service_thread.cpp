/*
 * Runs a simulated bus and adapter on a thread of their own. The constructor starts the thread and
 * blocks until run() has published the start result, the port and the pointers. OnServiceThread()
 * then passes work to that thread's event loop, and the destructor ends the loop and joins.
 */
#include "service_thread.h"

namespace corvload::testing {

ServiceThread::ServiceThread(std::vector<InstrumentDescription> bus,
                             sim::PrologixService::Form form)
    : bus_(std::move(bus)), form_(form) {
  start();
  ready_.acquire();
}

ServiceThread::~ServiceThread() {
  quit();
  wait();
}

void ServiceThread::run() {
  SimulatedVisa visa(bus_);
  sim::PrologixService service(visa, form_, 0);
  QObject context;
  started = service.Start(&error);
  port = service.Port();
  devicePath = service.DevicePath();
  visa_ = &visa;
  service_ = &service;
  context_ = &context;
  // The release comes after the writes above, so the constructor's caller sees them complete.
  ready_.release();
  if (started) exec();
  service.Stop();
}

void ServiceThread::OnServiceThread(
    const std::function<void(SimulatedVisa&, sim::PrologixService&)>& action) {
  // Needs `started` to be true, since only exec() serves the queued call, and a caller on another
  // thread, since the call blocks. Blocking also keeps the captured references alive.
  QMetaObject::invokeMethod(
      context_, [&] { action(*visa_, *service_); }, Qt::BlockingQueuedConnection);
}

std::vector<InstrumentDescription> ThreeInstruments() {
  std::vector<InstrumentDescription> bus;
  for (const int address : {5, 7, 12}) {
    InstrumentDescription d = SimulatedVisa::DefaultBus().front();
    d.address = address;
    d.idn = "Corvane,CRV-310,SIM00" + QByteArray::number(address) + ",1.00";
    bus.push_back(d);
  }
  return bus;
}

}  // namespace corvload::testing
