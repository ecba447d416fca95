#pragma once
// The communication configuration dialog: it edits the address and timeout texts it is given,
// and the window takes them back on OK for the next instrument session.
#include <QDialog>
#include <memory>
#include <optional>

#include "link/comm_settings.h"
#include "settings/stored_settings.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvload {

class Toolkit;

class frmComConfig : public QDialog {
  Q_OBJECT
 public:
  // Save Settings writes to `settings` and Default reads from them; the texts come from SetValue.
  frmComConfig(StoredSettings settings, Toolkit& toolkit);

  // The texts to show; Cancel and the close box come back to them.
  void SetValue(const CommTexts& texts);
  // The texts as the boxes hold them.
  CommTexts Value() const;

  QLineEdit* txtTimeout;
  QLineEdit* txtCorvAddr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowTexts(const CommTexts& texts);
  void Cancel();
  // A box naming the first field whose value is refused, and the focus on it; true when both
  // values are accepted.
  bool ValuesAccepted();
  void Ok();
  void SaveSettings();
  void Default();

  StoredSettings settings_;
  Toolkit& toolkit_;
  CommTexts given_;
};

// The window's communication texts, read from the store on their first use (a session, the
// dialog) and changed by the dialog's OK; and the one dialog that edits them, created on its
// first use and then shown again.
class ComConfig {
 public:
  ComConfig(StoredSettings settings, Toolkit& toolkit) : settings_(settings), toolkit_(toolkit) {}
  ~ComConfig();

  // The texts the next session opens with.
  const CommTexts& Texts();
  // The texts have been read from the store.
  bool TextsRead() const { return texts_.has_value(); }

  frmComConfig& Dialog();
  bool Exists() const { return dialog_ != nullptr; }
  // Shows the dialog modally with no owner and returns once it is hidden; OK keeps its texts.
  void ShowModal();
  // Destroys the dialog, creating it first when it never existed.
  void Unload();

 private:
  StoredSettings settings_;
  Toolkit& toolkit_;
  std::optional<CommTexts> texts_;
  std::unique_ptr<frmComConfig> dialog_;
};

}  // namespace corvload
