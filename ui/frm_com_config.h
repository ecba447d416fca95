#pragma once
// The communication configuration dialog. Its two text boxes hold the communication settings
// that the next instrument session uses.
#include <QDialog>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvload {

class SettingsStore;
class Toolkit;

class frmComConfig : public QDialog {
  Q_OBJECT
 public:
  // Creating the dialog recalls the stored settings; it is not shown.
  frmComConfig(SettingsStore& store, Toolkit& toolkit);

  void RecallConfig();
  // False when the store could not be written; then nothing was written.
  bool SaveConfig(QString* error);
  void RecallDefault();

  QLineEdit* txtTimeout;
  QLineEdit* txtCorvAddr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Activated();
  void Cancel();
  // A box naming the first field whose value is refused, and the focus on it; true when both
  // values are accepted.
  bool ValuesAccepted();
  void Ok();
  void SaveSettings();
  void Default();

  SettingsStore& store_;
  Toolkit& toolkit_;
  bool settingsEdited_ = false;
  QString savedTimeout_;
  QString savedAddress_;
};

// The one dialog of the program, created on its first use from anywhere; it also answers for
// the communication settings.
class ComConfig {
 public:
  ComConfig(SettingsStore& store, Toolkit& toolkit) : store_(store), toolkit_(toolkit) {}
  ~ComConfig();

  frmComConfig& Dialog();
  bool Exists() const { return dialog_ != nullptr; }
  // Shows the dialog modally with no owner and returns once it is hidden.
  void ShowModal();
  // Destroys the dialog, creating it first when it never existed.
  void Unload();

  // The texts of the dialog's two boxes, creating it (hidden) on first use.
  QString AddressText();
  QString TimeoutText();

 private:
  SettingsStore& store_;
  Toolkit& toolkit_;
  std::unique_ptr<frmComConfig> dialog_;
};

}  // namespace corvload
