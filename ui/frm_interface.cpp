#include "ui/frm_interface.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "link/comm_checks.h"
#include "link/instrument_link.h"
#include "link/interface_choice.h"
#include "link/visa_backend.h"
#include "settings/pause_setting.h"
#include "settings/settings_store.h"
#include "settings/stored_settings.h"
#include "ui/frm_interface_pages.h"
#include "ui/toolkit.h"
#include "ui/twips.h"
#include "visa/identity.h"

namespace corvload {

namespace {

// Sets the cursor to the wait cursor while it lives.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

frmInterface::frmInterface(SettingsStore& store, Toolkit& toolkit,
                           std::function<CommTexts()> commTexts, QWidget* parent)
    : QDialog(parent), store_(store), toolkit_(toolkit), commTexts_(std::move(commTexts)) {
  setObjectName("frmInterface");
  setWindowTitle(kInterfaceTitle);
  setFont(WindowFont(8.25));
  setModal(true);
  Build();
  Recall();
}

void frmInterface::Build() {
  auto* frmBoard = new QGroupBox("Board GPIB0", this);
  frmBoard->setObjectName("frmBoard");
  auto* form = new QFormLayout(frmBoard);
  form->setRowWrapPolicy(QFormLayout::DontWrapRows);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  pages_ = MakeInterfacePages(*form, toolkit_, this);

  QPushButton* cmdIdentify = DialogButton(this, "cmdIdentify", "Identify");
  cmdIdentify->setToolTip("Ask the instrument at the configured address for its identity");
  lblIdentify_ = new QLabel(this);
  lblIdentify_->setObjectName("lblIdentify");
  lblIdentify_->setAccessibleDescription("lblIdentify");
  // A long answer wraps within its lines and never moves the buttons below.
  lblIdentify_->setFixedHeight(Twips(660));
  lblIdentify_->setWordWrap(true);
  lblIdentify_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblIdentify_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Kept with the interface: whether an instrument needs the pause depends on how it is reached.
  auto* lblPause = new QLabel("Pause before each line", this);
  lblPause->setObjectName("lblPause");
  spnPause_ = new QSpinBox(this);
  spnPause_->setObjectName("spnPause");
  spnPause_->setAccessibleName("Pause before each line");
  spnPause_->setAccessibleDescription("spnPause");
  spnPause_->setToolTip("Milliseconds the automatic run waits before it writes each line");
  spnPause_->setRange(0, kMaxPauseMs);
  spnPause_->setSuffix(" ms");
  QPushButton* cmdSave = DialogButton(this, "cmdSave", "Save");
  QPushButton* cmdCancel = DialogButton(this, "cmdCancel", "Cancel");

  auto* identifyRow = new QHBoxLayout;
  identifyRow->addWidget(cmdIdentify, 0, Qt::AlignTop);
  identifyRow->addWidget(lblIdentify_, 1);
  auto* lastRow = new QHBoxLayout;
  lastRow->addWidget(lblPause);
  lastRow->addWidget(spnPause_);
  lastRow->addStretch(1);
  lastRow->addWidget(cmdSave);
  lastRow->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  // As large as the rows need, and no larger: the operator cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(frmBoard);
  layout->addLayout(identifyRow);
  layout->addLayout(lastRow);

  for (InterfacePage* page : pages_) {
    connect(page->Radio(), &QRadioButton::toggled, this, &frmInterface::FieldsFollowChoice);
  }
  connect(cmdIdentify, &QPushButton::clicked, this, &frmInterface::Identify);
  connect(cmdSave, &QPushButton::clicked, this, &frmInterface::Save);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmInterface::Recall() {
  const QString stored = StoredSettings(&store_).Interface();
  QString error;
  QStringList notes;
  const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(stored, &error);
  // What no page shows (a backend this build lacks) is shown as the first page, Installed VISA.
  const auto shown = std::find_if(pages_.cbegin(), pages_.cend(), [&choice](InterfacePage* page) {
    return choice && page->Shows(*choice);
  });
  InterfacePage* page = shown != pages_.cend() ? *shown : pages_.front();
  if (shown != pages_.cend()) page->Fill(*choice);
  if (!choice) notes << error + ". Installed VISA is selected until another choice is saved.";
  page->Radio()->setChecked(true);
  FieldsFollowChoice();
  const QString variable = qEnvironmentVariable(kVisaLibraryVariable);
  if (!variable.isEmpty()) {
    notes << QStringLiteral("%1 is set to \"%2\": it is used in place of the choice saved here.")
                 .arg(QLatin1String(kVisaLibraryVariable), variable);
  }
  lblIdentify_->setText(notes.join('\n'));
  spnPause_->setValue(StoredSettings(&store_).PauseMs());
  for (InterfacePage* p : pages_) p->Recalled();
}

void frmInterface::FieldsFollowChoice() {
  for (InterfacePage* page : pages_) page->FollowChoice();
}

InterfacePage& frmInterface::Checked() const {
  for (InterfacePage* page : pages_) {
    if (page->Radio()->isChecked()) return *page;
  }
  return *pages_.front();
}

std::optional<QString> frmInterface::InterfaceInBoxes(QString* error) const {
  const InterfacePage& page = Checked();
  auto refuse = [error](const QString& why) {
    if (error != nullptr) *error = why;
    return std::optional<QString>();
  };
  QString why;
  const std::optional<InterfaceChoice> chosen = page.ChoiceInBoxes(&why);
  if (!chosen) return refuse(why);
  // Read back as the program will read it: what the backend refuses is refused here, and a
  // path or a name can make the string another kind of interface, which would open as
  // something else than the operator chose.
  const QString text = InterfaceString(*chosen);
  const std::optional<InterfaceChoice> read = ParseInterfaceChoice(text, &why);
  if (!read) return refuse(why + '.');
  if (!page.Shows(*read)) return refuse(page.Mismatch(*read, text));
  return InterfaceString(*read);
}

void frmInterface::Identify() {
  QString error;
  const std::optional<QString> text = InterfaceInBoxes(&error);
  if (!text) {
    lblIdentify_->setText(error);
    return;
  }
  const CommTexts texts = commTexts_ ? commTexts_() : CommTexts{};
  // An address the configuration refuses would reach another instrument, or none.
  if (const QString why = GpibAddressProblem(texts.address); !why.isEmpty()) {
    lblIdentify_->setText("Nothing was asked: " + why + '.');
    lblIdentify_->setToolTip(lblIdentify_->text());
    return;
  }
  const QByteArray resource = ResourceNameFor(texts.address);

  // The program has one thread: the dialog stands still until the answer or the timeout.
  lblIdentify_->setText("Asking " + QString::fromLatin1(resource) + "…");
  lblIdentify_->repaint();
  Identity identity;
  {
    WaitCursor wait;
    identity = AskIdentity(MakeVisaBackend(*text), resource, TimeoutValueFor(texts.timeout));
  }
  lblIdentify_->setText(identity.ok ? QString::fromLatin1(resource) + " answers: " + identity.text
                                    : identity.text);
  lblIdentify_->setToolTip(lblIdentify_->text());
}

void frmInterface::Save() {
  QString error;
  std::optional<QString> text = InterfaceInBoxes(&error);
  if (text) {
    // A choice that would fail every session from the next start (a bus description that
    // cannot be read) is not saved.
    const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(*text, nullptr);
    if (const QString why = choice ? Checked().Unsavable(*choice) : QString(); !why.isEmpty()) {
      text.reset();
      error = why;
    }
  }
  if (!text) {
    toolkit_.ShowMessageBox(error, kInterfaceTitle, BoxIcon::Exclamation);
    return;
  }
  if (!StoredSettings(&store_).SaveInterface(*text, spnPause_->value(), &error)) {
    toolkit_.ShowMessageBox("The settings could not be saved.\r\n" + error, "Error",
                            BoxIcon::Critical);
    return;
  }
  saved_ = *text;
  accept();
}

}  // namespace corvload
