#pragma once
// The run controls and panes as plain data, the panes holding exactly the bytes written.
#include <QByteArray>
#include <map>
#include <optional>

#include "runner/run_window.h"

namespace corvload::testing {

class FakeWindow : public RunWindow {
 public:
  FakeWindow();
  void SetEnabled(Control control, bool enabled) override { enabled_[control] = enabled; }
  bool IsEnabled(Control control) const override { return enabled_.at(control); }
  bool IsSelected(Control option) const override { return selected_ == option; }
  void Select(Control option) override { selected_ = option; }
  void SetFocus(Control control) override { focus = control; }
  void PrependEntry(Pane pane, const QByteArray& entry) override {
    QByteArray& text = pane == Pane::Commands ? commands : errors;
    text = entry + "\r\n" + text;
  }
  void ReplaceNewestEntry(Pane pane, const QByteArray& entry) override {
    QByteArray& text = pane == Pane::Commands ? commands : errors;
    const qsizetype end = text.indexOf("\r\n");
    text = entry + (end < 0 ? QByteArray() : text.mid(end));
  }
  void ClearPane(Pane pane) override { (pane == Pane::Commands ? commands : errors).clear(); }

  // The enabled controls, by name, in the order of the run controls.
  QStringList EnabledNames() const;

  QByteArray commands;
  QByteArray errors;
  std::optional<Control> focus;

 private:
  std::map<Control, bool> enabled_;
  std::optional<Control> selected_;
};

QString ControlName(Control control);

}  // namespace corvload::testing
