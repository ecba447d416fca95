#pragma once
// The interface dialog: what board GPIB0 is (the installed VISA, the simulated bus, a LAN/GPIB
// gateway, an LXI instrument, a Prologix-style adapter or a linux-gpib board). Save stores it as
// the per-user interface string, which the program reads when it starts. Identify asks the
// instrument at the configured address for its identity through the interface as the dialog
// describes it at that moment, saved or not. The pause before each line of an automatic run is
// kept with it. Each kind of board GPIB0 is a page of its own (ui/frm_interface_pages.h).
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "link/comm_settings.h"
#include "visa/identity.h"

class QLabel;
class QSpinBox;

namespace corvload {

class InterfacePage;
class SettingsStore;
class Toolkit;

class frmInterface : public QDialog {
  Q_OBJECT
 public:
  // Shows the stored interface string in the fields. `commTexts` gives the address and timeout
  // that Identify uses, as the configuration dialog holds them.
  frmInterface(SettingsStore& store, Toolkit& toolkit, std::function<CommTexts()> commTexts,
               QWidget* parent = nullptr);

  // After a Save: the string that was stored.
  QString SavedInterface() const { return saved_; }

  // The interface string the fields describe, or nothing with the reason in `error`.
  std::optional<QString> InterfaceInBoxes(QString* error) const;

 private:
  void Build();
  void Recall();
  void FieldsFollowChoice();
  void Identify();
  void Save();
  InterfacePage& Checked() const;

  SettingsStore& store_;
  Toolkit& toolkit_;
  std::function<CommTexts()> commTexts_;
  QString saved_;
  QList<InterfacePage*> pages_;

  QSpinBox* spnPause_ = nullptr;
  QLabel* lblIdentify_ = nullptr;
};

}  // namespace corvload
