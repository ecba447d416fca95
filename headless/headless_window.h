#pragma once
// The run controls as plain state, for a run that has no window; the panes keep nothing
// (the report is built from the run's observer instead).
#include <array>
#include <optional>

#include "runner/run_window.h"

namespace corvload {

class HeadlessWindow : public RunWindow {
 public:
  void SetEnabled(Control control, bool enabled) override { enabled_[Index(control)] = enabled; }
  bool IsEnabled(Control control) const override { return enabled_[Index(control)]; }
  bool IsSelected(Control option) const override { return selected_ == option; }
  void Select(Control option) override { selected_ = option; }
  void SetFocus(Control) override {}
  void PrependEntry(Pane, const QByteArray&) override {}
  void ReplaceNewestEntry(Pane, const QByteArray&) override {}
  void ClearPane(Pane) override {}

 private:
  static std::size_t Index(Control control) { return static_cast<std::size_t>(control); }

  std::array<bool, kRunControls.size()> enabled_{};
  std::optional<Control> selected_;
};

}  // namespace corvload
