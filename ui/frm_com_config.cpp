/*
 * Lets the operator edit the address and timeout texts, and keeps the texts that sessions use.
 * ComConfig reads them from the store once and hands them to the dialog through SetValue; when the
 * dialog ends with OK, ShowModal takes them back through Value. Save Settings writes the boxes to
 * the store and Default fills them from it, but neither changes ComConfig's texts. Closing only
 * hides the dialog, which lives until Unload or the end of its ComConfig.
 */
#include "ui/frm_com_config.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

#include "link/comm_checks.h"
#include "ui/toolkit.h"
#include "ui/twips.h"

namespace corvload {

namespace {

// The buttons share one row, with the same top and height, so a caller gives only the left edge
// and the width. The parent owns the button.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int left,
                    int width) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  button->setGeometry(TwipsRect(left, 1800, width, 375));
  // No default button: Enter presses nothing.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLineEdit* TextBox(QWidget* parent, const char* name, const QString& text, int top,
                   const QString& tooltip, const QString& accessibleName) {
  auto* box = new QLineEdit(text, parent);
  box->setObjectName(name);
  box->setAccessibleName(accessibleName);
  box->setToolTip(tooltip);
  box->setGeometry(TwipsRect(2160, top, 1935, 285));
  box->setFont(WindowFont(9.75));
  // QLineEdit would otherwise cut a text at 32767 characters, and the box would no longer hold
  // what it was given.
  box->setMaxLength(std::numeric_limits<int>::max());  // no length limit
  return box;
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption, int left, int top,
              int width) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setGeometry(TwipsRect(left, top, width, 255));
  return label;
}
}  // namespace

// The toolkit is kept by reference and must outlive the dialog. Having no parent, the dialog is
// deleted by whoever created it, here ComConfig.
frmComConfig::frmComConfig(StoredSettings settings, Toolkit& toolkit)
    : QDialog(nullptr), settings_(settings), toolkit_(toolkit) {
  setObjectName("frmComConfig");
  setWindowTitle("Communication Configuration");
  setFont(WindowFont(8.25));
  setFixedSize(TwipsSize(4890, 2400));
  move(Twips(3285), Twips(3090));

  QPushButton* cmdDefault = Button(this, "cmdDefault", "Default", 3480, 1080);
  QPushButton* cmdSave = Button(this, "cmdSave", "Save Settings", 2160, 1200);
  QPushButton* cmdCancel = Button(this, "cmdCancel", "Cancel", 1200, 840);
  QPushButton* cmdOK = Button(this, "cmdOK", "OK", 240, 840);
  auto* frmSetup = new QGroupBox("IEEE-488 (GPIB) Setup", this);
  frmSetup->setObjectName("frmSetup");
  frmSetup->setGeometry(TwipsRect(240, 240, 4335, 1335));
  // The texts given here are only a start: ComConfig::Dialog replaces them with SetValue as soon
  // as the dialog exists.
  txtCorvAddr = TextBox(frmSetup, "txtCorvAddr", "7", 840,
                        "Enter Unit IEEE Address between 1 and 30", "Corvane Address:");
  txtTimeout = TextBox(frmSetup, "txtTimeout", "10000", 360, "Enter Timeout in milliseconds",
                       "Timeout (mSecs):");
  Label(frmSetup, "lblCorvAddr", "Corvane Address:", 345, 855, 1695);
  Label(frmSetup, "lblTimeOut", "Timeout (mSecs):", 360, 360, 1455);

  // Without these calls Tab would follow the order of creation, which runs from Default back to OK
  // and puts the address before the timeout. Each call places its second widget after its first,
  // so the chain has to be built from the front.
  setTabOrder(txtTimeout, txtCorvAddr);
  setTabOrder(txtCorvAddr, cmdOK);
  setTabOrder(cmdOK, cmdCancel);
  setTabOrder(cmdCancel, cmdSave);
  setTabOrder(cmdSave, cmdDefault);

  connect(cmdOK, &QPushButton::clicked, this, &frmComConfig::Ok);
  connect(cmdCancel, &QPushButton::clicked, this, &frmComConfig::Cancel);
  connect(cmdSave, &QPushButton::clicked, this, &frmComConfig::SaveSettings);
  connect(cmdDefault, &QPushButton::clicked, this, &frmComConfig::Default);

  txtTimeout->setFocus();
}

void frmComConfig::SetValue(const CommTexts& texts) {
  given_ = texts;
  ShowTexts(texts);
}

// The braces fill CommTexts by position, address first; both members are texts, so a swap would
// compile unnoticed.
CommTexts frmComConfig::Value() const { return {txtCorvAddr->text(), txtTimeout->text()}; }

void frmComConfig::ShowTexts(const CommTexts& texts) {
  txtTimeout->setText(texts.timeout);
  txtCorvAddr->setText(texts.address);
}

void frmComConfig::Cancel() {
  ShowTexts(given_);
  // Ends exec() with Rejected, on which ShowModal leaves its texts alone.
  done(QDialog::Rejected);
}

// The fields are tried in Tab order and only the first refused one is reported; when both are
// wrong, the address comes up at the next try. A refused "abc" reads: Timeout (mSecs): "abc" is
// not, followed by the range, which has to complete that sentence. The refused text is left
// selected, so typing replaces it.
bool frmComConfig::ValuesAccepted() {
  const struct {
    QLineEdit* box;
    const char* field;
    bool accepted;
    QString range;
  } fields[] = {
      {txtTimeout, "Timeout (mSecs)", TimeoutMsValue(txtTimeout->text()).has_value(),
       TimeoutRange()},
      {txtCorvAddr, "Corvane Address", GpibAddressValue(txtCorvAddr->text()).has_value(),
       GpibAddressRange()},
  };
  for (const auto& f : fields) {
    if (f.accepted) continue;
    toolkit_.Beep();
    toolkit_.ShowMessageBox(
        QString::fromLatin1(f.field) + ": \"" + f.box->text() + "\" is not " + f.range + '.',
        windowTitle(), BoxIcon::Exclamation);
    f.box->setFocus();
    f.box->selectAll();
    return false;
  }
  return true;
}

void frmComConfig::Ok() {
  if (ValuesAccepted()) done(QDialog::Accepted);
}

void frmComConfig::SaveSettings() {
  // Saving neither closes the dialog nor changes given_: a Cancel afterwards still brings back the
  // earlier texts, while the store keeps the saved ones.
  if (!ValuesAccepted()) return;
  QString error;
  // Both keys or neither: a failed save leaves the store as it was.
  if (!settings_.SaveCommunication(Value(), &error)) {
    toolkit_.ShowMessageBox("The settings could not be saved.\r\n" + error, "Error",
                            BoxIcon::Critical);
  }
}

// The store's fallbacks cover every missing key; whatever else goes wrong leaves the texts as
// far as the recall got.
void frmComConfig::Default() { ShowTexts(settings_.DefaultCommunication()); }

void frmComConfig::closeEvent(QCloseEvent* event) {
  // The close box works as Cancel, so the dialog and its recalled texts live on.
  event->ignore();
  Cancel();
}

void frmComConfig::keyPressEvent(QKeyEvent* event) {
  // Enter and Esc press no button.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // QDialog would take Esc as reject(), which closes without putting the given texts back as
      // Cancel does.
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

ComConfig::~ComConfig() = default;

// After the first read the store is not asked again, so saved settings do not reach a session
// until OK is pressed too. The reference points into texts_, and a later OK changes what it reads.
const CommTexts& ComConfig::Texts() {
  if (!texts_) texts_ = settings_.Communication();
  return *texts_;
}

frmComConfig& ComConfig::Dialog() {
  if (!dialog_) {
    dialog_ = std::make_unique<frmComConfig>(settings_, toolkit_);
    dialog_->SetValue(Texts());
  }
  return *dialog_;
}

void ComConfig::ShowModal() {
  frmComConfig& dialog = Dialog();
  // The dialog outlives each showing, so its boxes are filled again, and Cancel gets the latest
  // accepted texts to come back to.
  dialog.SetValue(Texts());
  if (dialog.exec() == QDialog::Accepted) texts_ = dialog.Value();
}

void ComConfig::Unload() {
  // Creating the dialog also reads the texts, so TextsRead() is true afterwards. They outlive the
  // dialog, and the next one starts from them; references from Dialog() do not.
  Dialog();
  dialog_.reset();
}

}  // namespace corvload
