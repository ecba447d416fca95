#include "ui/frm_interface.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <algorithm>
#include <exception>
#include <initializer_list>

#include "backends/simulated/simulated_visa.h"
#include "common/host_text.h"
#include "link/comm_checks.h"
#include "link/instrument_link.h"
#include "link/visa_backend.h"
#include "settings/pause_setting.h"
#include "settings/setting_names.h"
#include "settings/settings_store.h"
#include "ui/toolkit.h"
#include "ui/twips.h"

namespace corvload {

namespace {

using Kind = InterfaceChoice::Kind;

const QString kTitle = QStringLiteral("Interface");

QRadioButton* Radio(QWidget* parent, const QString& name, const QString& caption, int top) {
  auto* radio = new QRadioButton(caption, parent);
  radio->setObjectName(name);
  radio->setAccessibleName(caption);
  radio->setGeometry(TwipsRect(180, top, 4800, 300));
  return radio;
}

QLabel* Label(QWidget* parent, const QString& name, const QString& caption, int left, int top,
              int width) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setGeometry(TwipsRect(left, top + 30, width, 255));
  return label;
}

QLineEdit* TextBox(QWidget* parent, const QString& name, const QString& accessibleName, int left,
                   int top, int width, const QString& tooltip) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setAccessibleName(accessibleName);
  box->setAccessibleDescription(name);
  box->setToolTip(tooltip);
  box->setGeometry(TwipsRect(left, top, width, 315));
  return box;
}

QPushButton* Button(QWidget* parent, const QString& name, const QString& caption, QRect geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  button->setGeometry(geometry);
  // Enter in a text box presses nothing: a half-typed host is neither saved nor asked.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// "HOST" or "HOST:PORT" from two boxes, an IPv6 address in brackets; nothing, with the reason,
// when a port is given that is not one.
std::optional<QString> HostPort(const QLineEdit* hostBox, const QLineEdit* portBox,
                                QString* error) {
  const QString host = BracketedHost(hostBox->text().trimmed());
  const QString port = portBox->text().trimmed();
  if (port.isEmpty()) return host;
  bool ok = false;
  const uint value = port.toUInt(&ok);
  if (!ok || value < 1 || value > 65535) {
    *error = QStringLiteral("Port \"%1\" is not a whole number from 1 to 65535.").arg(port);
    return std::nullopt;
  }
  return host + ':' + QString::number(value);
}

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
  setWindowTitle("Interface");
  setFont(WindowFont(8.25));
  setFixedSize(TwipsSize(7680, 7950));
  setModal(true);
  Build();
  Recall();
}

void frmInterface::Build() {
  auto* frmBoard = new QGroupBox("Board GPIB0", this);
  frmBoard->setObjectName("frmBoard");
  frmBoard->setGeometry(TwipsRect(120, 120, 7440, 6390));

  // Host, port and name in one row, for the two kinds of VXI-11 target.
  auto hostRow = [frmBoard](int top, const QString& prefix, const QString& what, QLineEdit** host,
                            QLineEdit** port, QLineEdit** name, const QString& portTip) {
    Label(frmBoard, "lbl" + prefix + "Host", "Host:", 480, top, 540);
    *host = TextBox(frmBoard, "txt" + prefix + "Host", what + " host:", 1020, top, 2580,
                    "Host name or IP address");
    Label(frmBoard, "lbl" + prefix + "Port", "Port:", 3780, top, 450);
    *port = TextBox(frmBoard, "txt" + prefix + "Port", what + " port:", 4260, top, 840, portTip);
    if (name == nullptr) return;
    Label(frmBoard, "lbl" + prefix + "Name", "Name:", 5280, top, 570);
    *name = TextBox(frmBoard, "txt" + prefix + "Name", what + " device name:", 5880, top, 1320,
                    "The VXI-11 device name");
  };

  QRadioButton* optInstalledVisa = Radio(frmBoard, "optInstalledVisa", "Installed VISA", 300);
  Label(frmBoard, "lblVisaLibrary", "Library file (optional):", 480, 630, 1980);
  txtVisaLibrary_ = TextBox(frmBoard, "txtVisaLibrary", "VISA library file:", 2520, 630, 4680,
                            "Empty: the installed VISA library is searched for");
  // The list of libraries tried can be long: it scrolls.
  txtVisaFound_ = new QPlainTextEdit(frmBoard);
  txtVisaFound_->setObjectName("txtVisaFound");
  txtVisaFound_->setAccessibleName("VISA library found:");
  txtVisaFound_->setAccessibleDescription("txtVisaFound");
  txtVisaFound_->setGeometry(TwipsRect(480, 990, 6720, 600));
  txtVisaFound_->setReadOnly(true);
  txtVisaFound_->setFrameShape(QFrame::NoFrame);
  txtVisaFound_->viewport()->setAutoFillBackground(false);
  txtVisaFound_->setFocusPolicy(Qt::NoFocus);
  txtVisaFound_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  txtVisaFound_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  QRadioButton* optSimulated = Radio(frmBoard, "optSimulated", "Simulated instrument", 1650);
  Label(frmBoard, "lblBusFile", "Bus file (optional):", 480, 1980, 1980);
  txtBusFile_ = TextBox(frmBoard, "txtBusFile", "Bus description file:", 2520, 1980, 3360,
                        "A JSON bus description; empty: one instrument at address 7");
  QPushButton* cmdBrowseBus =
      Button(frmBoard, "cmdBrowseBus", "Browse…", TwipsRect(6000, 1965, 1200, 345));

  QRadioButton* optGateway = Radio(frmBoard, "optGateway", "LAN/GPIB gateway (VXI-11)", 2430);
  hostRow(2760, "Gateway", "Gateway", &txtGatewayHost_, &txtGatewayPort_, &txtGatewayName_,
          "Empty: found through the port mapper (port 111)");

  QRadioButton* optLxi = Radio(frmBoard, "optLxi", "LXI instrument (VXI-11)", 3210);
  hostRow(3540, "Lxi", "LXI", &txtLxiHost_, &txtLxiPort_, &txtLxiName_,
          "Empty: found through the port mapper (port 111)");

  QRadioButton* optPrologixUsb = Radio(frmBoard, "optPrologixUsb", "Prologix GPIB-USB", 3990);
  Label(frmBoard, "lblSerialPort", "Serial port:", 480, 4320, 1080);
  cboSerialPort_ = new QComboBox(frmBoard);
  cboSerialPort_->setObjectName("cboSerialPort");
  cboSerialPort_->setAccessibleName("Serial port:");
  cboSerialPort_->setAccessibleDescription("cboSerialPort");
  cboSerialPort_->setEditable(true);
  cboSerialPort_->setInsertPolicy(QComboBox::NoInsert);
  cboSerialPort_->setGeometry(TwipsRect(1620, 4320, 3480, 330));
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
    cboSerialPort_->addItem(port.systemLocation());
    const QString about = QStringList{port.description(), port.manufacturer()}.join(' ').trimmed();
    if (!about.isEmpty()) {
      cboSerialPort_->setItemData(cboSerialPort_->count() - 1, about, Qt::ToolTipRole);
    }
  }
  cboSerialPort_->setCurrentIndex(-1);

  QRadioButton* optPrologixLan = Radio(frmBoard, "optPrologixLan", "Prologix GPIB-ETHERNET", 4770);
  hostRow(5100, "Adapter", "Adapter", &txtAdapterHost_, &txtAdapterPort_, nullptr,
          "Empty: port 1234");
  txtAdapterPort_->setPlaceholderText(QString::number(kPrologixDefaultPort));

  QRadioButton* optLinuxGpib = Radio(frmBoard, "optLinuxGpib", "linux-gpib board", 5550);
  Label(frmBoard, "lblBoard", "Board index:", 480, 5880, 1080);
  spnBoard_ = new QSpinBox(frmBoard);
  spnBoard_->setObjectName("spnBoard");
  spnBoard_->setAccessibleName("Board index:");
  spnBoard_->setAccessibleDescription("spnBoard");
  spnBoard_->setRange(0, 15);
  spnBoard_->setGeometry(TwipsRect(1620, 5880, 840, 315));

  QPushButton* cmdIdentify =
      Button(this, "cmdIdentify", "Identify", TwipsRect(120, 6630, 1200, 375));
  cmdIdentify->setToolTip("Ask the instrument at the configured address for its identity");
  lblIdentify_ = new QLabel(this);
  lblIdentify_->setObjectName("lblIdentify");
  lblIdentify_->setAccessibleDescription("lblIdentify");
  lblIdentify_->setGeometry(TwipsRect(1440, 6630, 6120, 660));
  lblIdentify_->setWordWrap(true);
  lblIdentify_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblIdentify_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Kept with the interface: whether an instrument needs the pause depends on how it is reached.
  auto* lblPause = new QLabel("Pause before each line", this);
  lblPause->setObjectName("lblPause");
  lblPause->setGeometry(TwipsRect(120, 7440, 2160, 255));
  spnPause_ = new QSpinBox(this);
  spnPause_->setObjectName("spnPause");
  spnPause_->setAccessibleName("Pause before each line");
  spnPause_->setAccessibleDescription("spnPause");
  spnPause_->setToolTip("Milliseconds the automatic run waits before it writes each line");
  spnPause_->setRange(0, kMaxPauseMs);
  spnPause_->setSuffix(" ms");
  spnPause_->setGeometry(TwipsRect(2340, 7410, 1200, 315));
  QPushButton* cmdSave = Button(this, "cmdSave", "Save", TwipsRect(5040, 7410, 1200, 375));
  QPushButton* cmdCancel = Button(this, "cmdCancel", "Cancel", TwipsRect(6360, 7410, 1200, 375));

  options_ = {
      {optInstalledVisa, Kind::InstalledVisa, {txtVisaLibrary_}},
      {optSimulated, Kind::SimulatedBus, {txtBusFile_, cmdBrowseBus}},
      {optGateway, Kind::Vxi11Gateway, {txtGatewayHost_, txtGatewayPort_, txtGatewayName_}},
      {optLxi, Kind::Vxi11Instrument, {txtLxiHost_, txtLxiPort_, txtLxiName_}},
      {optPrologixUsb, Kind::PrologixSerial, {cboSerialPort_}},
      {optPrologixLan, Kind::PrologixTcp, {txtAdapterHost_, txtAdapterPort_}},
      {optLinuxGpib, Kind::LinuxGpib, {spnBoard_}},
  };
  for (const Option& option : options_) {
    connect(option.radio, &QRadioButton::toggled, this, &frmInterface::FieldsFollowChoice);
  }
  connect(txtVisaLibrary_, &QLineEdit::editingFinished, this, &frmInterface::DescribeInstalledVisa);
  connect(cmdBrowseBus, &QPushButton::clicked, this, &frmInterface::BrowseBusFile);
  connect(cmdIdentify, &QPushButton::clicked, this, &frmInterface::Identify);
  connect(cmdSave, &QPushButton::clicked, this, &frmInterface::Save);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmInterface::Recall() {
  const QString stored =
      store_.ReadSetting(kSettingsApplication, kSettingsSection, kInterfaceSetting, QString());
  QString error;
  QStringList notes;
  if (const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(stored, &error)) {
    Show(*choice);
  } else {
    Show(InterfaceChoice{});
    notes << error + ". Installed VISA is selected until another choice is saved.";
  }
  const QString variable = qEnvironmentVariable(kVisaLibraryVariable);
  if (!variable.isEmpty()) {
    notes << QStringLiteral("%1 is set to \"%2\": it is used in place of the choice saved here.")
                 .arg(QLatin1String(kVisaLibraryVariable), variable);
  }
  lblIdentify_->setText(notes.join('\n'));
  spnPause_->setValue(StoredPauseMs(store_));
  DescribeInstalledVisa();
}

void frmInterface::Show(const InterfaceChoice& choice) {
  auto port = [](quint16 value, quint16 omitted) {
    return value == omitted ? QString() : QString::number(value);
  };
  txtGatewayName_->setText(QStringLiteral("gpib0"));
  txtLxiName_->setText(QStringLiteral("inst0"));
  Kind option = choice.kind;
  switch (choice.kind) {
    case Kind::InstalledVisa:
      break;
    case Kind::VisaLibrary:
      option = Kind::InstalledVisa;
      txtVisaLibrary_->setText(choice.path);
      break;
    case Kind::SimulatedBus:
      break;
    case Kind::SimulatedBusFile:
      option = Kind::SimulatedBus;
      txtBusFile_->setText(choice.path);
      break;
    case Kind::Vxi11Gateway:
      txtGatewayHost_->setText(choice.host);
      txtGatewayPort_->setText(port(choice.port, 0));
      txtGatewayName_->setText(choice.deviceName);
      break;
    case Kind::Vxi11Instrument:
      txtLxiHost_->setText(choice.host);
      txtLxiPort_->setText(port(choice.port, 0));
      txtLxiName_->setText(choice.deviceName);
      break;
    case Kind::PrologixSerial:
      cboSerialPort_->setCurrentIndex(cboSerialPort_->findText(choice.path));
      cboSerialPort_->setEditText(choice.path);
      break;
    case Kind::PrologixTcp:
      txtAdapterHost_->setText(choice.host);
      txtAdapterPort_->setText(port(choice.port, kPrologixDefaultPort));
      break;
    case Kind::LinuxGpib:
      spnBoard_->setValue(choice.board);
      break;
  }
  for (const Option& o : options_) o.radio->setChecked(o.kind == option);
  FieldsFollowChoice();
}

void frmInterface::FieldsFollowChoice() {
  for (const Option& option : options_) {
    for (QWidget* field : option.fields) field->setEnabled(option.radio->isChecked());
  }
}

void frmInterface::DescribeInstalledVisa() {
  const QString library = txtVisaLibrary_->text().trimmed();
  const QString found =
      MakeVisaBackend(library.isEmpty() ? QStringLiteral("@ivi") : library).description;
  txtVisaFound_->setPlainText(found);
}

const frmInterface::Option* frmInterface::Checked() const {
  for (const Option& option : options_) {
    if (option.radio->isChecked()) return &option;
  }
  return &options_.front();
}

std::optional<QString> frmInterface::DescribedInterface(QString* error) const {
  const Option& option = *Checked();
  auto refuse = [error](const QString& why) {
    if (error != nullptr) *error = why;
    return std::optional<QString>();
  };
  QString why;
  auto required = [](const QLineEdit* box) { return !box->text().trimmed().isEmpty(); };
  std::optional<QString> text;
  switch (option.kind) {
    case Kind::InstalledVisa:
      text = required(txtVisaLibrary_) ? txtVisaLibrary_->text().trimmed() : QString("@ivi");
      break;
    case Kind::SimulatedBus:
      text = txtBusFile_->text().trimmed() + "@sim";
      break;
    case Kind::Vxi11Gateway:
      if (!required(txtGatewayHost_)) {
        return refuse("Enter the host name or IP address of the LAN/GPIB gateway.");
      }
      if (!required(txtGatewayName_)) {
        return refuse("Enter the gateway's interface name (usually gpib0).");
      }
      text = HostPort(txtGatewayHost_, txtGatewayPort_, &why);
      if (text) text = "vxi11://" + *text + '/' + txtGatewayName_->text().trimmed();
      break;
    case Kind::Vxi11Instrument:
      if (!required(txtLxiHost_)) {
        return refuse("Enter the host name or IP address of the LXI instrument.");
      }
      if (!required(txtLxiName_)) {
        return refuse("Enter the instrument's device name (usually inst0).");
      }
      text = HostPort(txtLxiHost_, txtLxiPort_, &why);
      if (text) text = "vxi11://" + *text + '/' + txtLxiName_->text().trimmed();
      break;
    case Kind::PrologixSerial:
      if (cboSerialPort_->currentText().trimmed().isEmpty()) {
        return refuse("Choose or enter the serial port of the Prologix GPIB-USB adapter.");
      }
      text = "prologix:" + cboSerialPort_->currentText().trimmed();
      break;
    case Kind::PrologixTcp:
      if (!required(txtAdapterHost_)) {
        return refuse("Enter the host name or IP address of the Prologix GPIB-ETHERNET adapter.");
      }
      text = HostPort(txtAdapterHost_, txtAdapterPort_, &why);
      if (text) text = "prologix://" + *text;
      break;
    case Kind::LinuxGpib:
      text = "linux-gpib:" + QString::number(spnBoard_->value());
      break;
    case Kind::VisaLibrary:
    case Kind::SimulatedBusFile:
      break;
  }
  if (!text) return refuse(why);

  const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(*text, &why);
  if (!choice) return refuse(why + '.');
  // What the string names must be what the operator chose: a device name or a path can turn
  // it into another kind of interface, which would open as something else.
  auto is = [&](std::initializer_list<Kind> kinds) {
    return std::find(kinds.begin(), kinds.end(), choice->kind) != kinds.end();
  };
  bool matches = false;
  switch (option.kind) {
    case Kind::InstalledVisa:
      matches = is({Kind::InstalledVisa, Kind::VisaLibrary});
      break;
    case Kind::SimulatedBus:
      matches = is({Kind::SimulatedBus, Kind::SimulatedBusFile});
      break;
    default:
      matches = is({option.kind});
  }
  if (!matches) {
    if (option.kind == Kind::Vxi11Gateway) {
      return refuse(QStringLiteral("\"%1\" names an LXI instrument's own device, not a gateway's "
                                   "interface: choose LXI instrument, or enter the gateway's "
                                   "interface name (usually gpib0).")
                        .arg(choice->deviceName));
    }
    if (option.kind == Kind::Vxi11Instrument) {
      return refuse(QStringLiteral("\"%1\" names a gateway's interface, not an instrument's "
                                   "device: choose LAN/GPIB gateway, or enter the instrument's "
                                   "device name (usually inst0).")
                        .arg(choice->deviceName));
    }
    return refuse(QStringLiteral("\"%1\" does not describe the choice \"%2\".")
                      .arg(*text, option.radio->text()));
  }
  return InterfaceString(*choice);
}

void frmInterface::BrowseBusFile() {
  const QString current = txtBusFile_->text().trimmed();
  const QString folder =
      current.isEmpty() ? toolkit_.ProgramFolder() : QFileInfo(current).absolutePath();
  QString chosen;
  try {
    chosen = toolkit_.OpenFileDialog(folder, "Bus Descriptions (*.json)|*.json|All Files|*|");
  } catch (const std::exception& e) {
    toolkit_.ShowMessageBox(QString("The file dialog could not be opened: ") + e.what(), kTitle,
                            BoxIcon::Critical);
    return;
  }
  if (!chosen.isEmpty()) txtBusFile_->setText(QDir::toNativeSeparators(chosen));
}

void frmInterface::Identify() {
  QString error;
  const std::optional<QString> text = DescribedInterface(&error);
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
  const std::optional<std::int32_t> configured = TimeoutValueFor(texts.timeout);
  const ViUInt32 timeout =
      configured ? static_cast<ViUInt32>(*configured) : kIdentifyFallbackTimeoutMs;

  // The program has one thread: the dialog stands still until the answer or the timeout.
  lblIdentify_->setText("Asking " + QString::fromLatin1(resource) + "…");
  lblIdentify_->repaint();
  Identity identity;
  {
    WaitCursor wait;
    const VisaBackend backend = MakeVisaBackend(*text);
    if (!backend.error.isEmpty()) {
      identity = {false, backend.error};
    } else {
      identity = AskIdentity(*backend.visa, resource, timeout);
    }
  }
  lblIdentify_->setText(identity.ok ? QString::fromLatin1(resource) + " answers: " + identity.text
                                    : identity.text);
  lblIdentify_->setToolTip(lblIdentify_->text());
}

void frmInterface::Save() {
  QString error;
  std::optional<QString> text = DescribedInterface(&error);
  if (text) {
    // A bus description that cannot be read would fail every session from the next start.
    const std::optional<InterfaceChoice> choice = ParseInterfaceChoice(*text, nullptr);
    QString why;
    if (choice && choice->kind == Kind::SimulatedBusFile &&
        !SimulatedVisa::LoadBus(choice->path, &why)) {
      text.reset();
      error = "The bus description cannot be used: " + why;
    }
  }
  if (!text) {
    toolkit_.ShowMessageBox(error, kTitle, BoxIcon::Exclamation);
    return;
  }
  if (!store_.WriteSettings(
          kSettingsApplication, kSettingsSection,
          {{kInterfaceSetting, *text}, {kPauseSetting, QString::number(spnPause_->value())}},
          &error)) {
    toolkit_.ShowMessageBox("The settings could not be saved.\r\n" + error, "Error",
                            BoxIcon::Critical);
    return;
  }
  saved_ = *text;
  accept();
}

}  // namespace corvload
