#pragma once
// The interface dialog: what board GPIB0 is (the installed VISA, the simulated bus, a LAN/GPIB
// gateway, an LXI instrument, a Prologix-style adapter or a linux-gpib board). Save stores it as
// the per-user interface string, which the program reads when it starts. Identify asks the
// instrument at the configured address for its identity through the interface as the dialog
// describes it at that moment, saved or not. The pause before each line of an automatic run is
// kept with it.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "link/comm_settings.h"
#include "link/interface_choice.h"
#include "visa/identity.h"
#include "visa/visa.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace corvload {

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
  std::optional<QString> DescribedInterface(QString* error) const;

 private:
  struct Option {
    QRadioButton* radio = nullptr;
    InterfaceChoice::Kind kind = InterfaceChoice::Kind::InstalledVisa;
    QList<QWidget*> fields;
  };

  void Build();
  void Recall();
  void Show(const InterfaceChoice& choice);
  void FieldsFollowChoice();
  void DescribeInstalledVisa();
  void BrowseBusFile();
  void Identify();
  void Save();
  const Option* Checked() const;

  SettingsStore& store_;
  Toolkit& toolkit_;
  std::function<CommTexts()> commTexts_;
  QString saved_;
  QList<Option> options_;

  QLineEdit* txtVisaLibrary_ = nullptr;
  QPlainTextEdit* txtVisaFound_ = nullptr;
  QLineEdit* txtBusFile_ = nullptr;
  QLineEdit* txtGatewayHost_ = nullptr;
  QLineEdit* txtGatewayPort_ = nullptr;
  QLineEdit* txtGatewayName_ = nullptr;
  QLineEdit* txtLxiHost_ = nullptr;
  QLineEdit* txtLxiPort_ = nullptr;
  QLineEdit* txtLxiName_ = nullptr;
  QComboBox* cboSerialPort_ = nullptr;
  QLineEdit* txtAdapterHost_ = nullptr;
  QLineEdit* txtAdapterPort_ = nullptr;
  QSpinBox* spnBoard_ = nullptr;
  QSpinBox* spnPause_ = nullptr;
  QLabel* lblIdentify_ = nullptr;
};

}  // namespace corvload
