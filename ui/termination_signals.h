#pragma once
// SIGINT and SIGTERM end the program the way its Exit button does, not on the spot: the signal
// only wakes the event loop, and the ending runs there, between two event handlers.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace corvload {

class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  // While this object lives, SIGINT and SIGTERM no longer end the process: each calls
  // `onSignal` on the thread that created the object, at the next pass of its event loop (also
  // a pass that a running script lets happen). Signals that come together may be answered by one
  // call. At most one such object may live at a time. Where there are no such signals (Windows)
  // it does nothing.
  explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TerminationSignals() override;

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  void Deliver();

  std::function<void()> onSignal_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvload
