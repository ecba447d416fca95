/*
 * Gives the fake window its starting state and lists its enabled controls by name, so that a test
 * can compare them in one assertion.
 */
#include "support/fake_window.h"

#include <QStringList>

namespace corvload::testing {

QString ControlName(Control control) {
  switch (control) {
    case Control::cmdBrowse:
      return "cmdBrowse";
    case Control::cmdSend:
      return "cmdSend";
    case Control::cmdStep:
      return "cmdStep";
    case Control::cmdStop:
      return "cmdStop";
    case Control::cmdReset:
      return "cmdReset";
    case Control::cmdExit:
      return "cmdExit";
    case Control::optAutomatic:
      return "optAutomatic";
    case Control::optSingleStep:
      return "optSingleStep";
  }
  return {};
}

// Gives each run control a map entry, which IsEnabled and EnabledNames rely on: at() throws for a
// missing key.
FakeWindow::FakeWindow() {
  // As the window starts: only Browse and Exit usable.
  for (Control c : kRunControls) enabled_[c] = false;
  enabled_[Control::cmdBrowse] = true;
  enabled_[Control::cmdExit] = true;
}

QStringList FakeWindow::EnabledNames() const {
  QStringList names;
  for (Control c : kRunControls) {
    if (enabled_.at(c)) names << ControlName(c);
  }
  return names;
}

}  // namespace corvload::testing
