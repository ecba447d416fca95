#pragma once
// SIGINT and SIGTERM end a program with an event loop (the window, corvload-sim) the way it ends
// itself, not on the spot: the signal only wakes the event loop through a socket pair, and the
// ending runs there, between two event handlers.
#include <QObject>
#include <functional>

#include "common/unique_fd.h"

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

  // False when the signals could not be taken (no socket pair, or another object has them).
  bool IsActive() const { return wakeRead_.IsValid(); }

 private:
  void Deliver();

  std::function<void()> onSignal_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace corvload
