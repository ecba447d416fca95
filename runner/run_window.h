#pragma once
// What the runs need of the main window: run controls and the two panes, nothing else.
#include <QByteArray>
#include <array>

namespace corvload {

enum class Control {
  cmdBrowse,
  cmdSend,
  cmdStep,
  cmdStop,
  cmdReset,
  cmdExit,
  optAutomatic,
  optSingleStep,
};
inline constexpr std::array<Control, 8> kRunControls = {
    Control::cmdBrowse, Control::cmdSend, Control::cmdStep,      Control::cmdStop,
    Control::cmdReset,  Control::cmdExit, Control::optAutomatic, Control::optSingleStep};

enum class Pane { Commands, Errors };

class RunWindow {
 public:
  virtual ~RunWindow() = default;
  virtual void SetEnabled(Control control, bool enabled) = 0;
  virtual bool IsEnabled(Control control) const = 0;
  virtual bool IsSelected(Control option) const = 0;
  // Selects an option button; the caller runs the selection handler itself.
  virtual void Select(Control option) = 0;
  virtual void SetFocus(Control control) = 0;
  // Puts an entry on top of a pane: its text, a line break, then what the pane held.
  virtual void PrependEntry(Pane pane, const QByteArray& entry) = 0;
  // Puts `entry` in place of the pane's top entry (a query line, once it is answered).
  virtual void ReplaceNewestEntry(Pane pane, const QByteArray& entry) = 0;
  virtual void ClearPane(Pane pane) = 0;
};

}  // namespace corvload
