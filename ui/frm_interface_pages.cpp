/*
 * Builds the rows of radio buttons and boxes and translates between them and an InterfaceChoice.
 * Each page creates its widgets in its constructor, adds them to the one shared form and registers
 * those that are to be enabled with its radio button. From then on Fill carries a choice into the
 * boxes, and ChoiceInBoxes builds a fresh choice from their trimmed contents, or returns nothing
 * with a reason. Shows decides which page a choice belongs to; where two pages share a backend, a
 * second test splits its choices between them. The form must already sit on a widget when
 * MakeInterfacePages runs, since that widget becomes the parent of every control.
 */
#include "ui/frm_interface_pages.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <exception>

#include "backends/linux_gpib/linux_gpib_interface.h"
#include "backends/prologix/prologix_interface.h"
#include "backends/simulated/simulated_interface.h"
#include "backends/simulated/simulated_visa.h"
#include "backends/visa_library/visa_library_interface.h"
#ifdef CORVLOAD_HAVE_VXI11
#include "backends/vxi11/vxi11_interface.h"
#endif
#include "link/interface_choice.h"
#include "link/visa_backend.h"
#include "ui/toolkit.h"
#include "ui/twips.h"

namespace corvload {

namespace {

// Labels of the boxes stand under their radio button's caption.
constexpr int kIndentTwips = 300;

QLabel* Label(QWidget* parent, const QString& name, const QString& caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  return label;
}

// Used for the first label of a row; a label further along, such as "Port:", comes from Label and
// is not indented.
QLabel* RowLabel(QWidget* parent, const QString& name, const QString& caption) {
  QLabel* label = Label(parent, name, caption);
  label->setIndent(Twips(kIndentTwips));
  return label;
}

// A box or other field, found by its name; its accessible description is the name too.
template <typename Widget>
Widget* Field(QWidget* parent, const QString& name, const QString& accessibleName) {
  auto* field = new Widget(parent);
  field->setObjectName(name);
  field->setAccessibleName(accessibleName);
  field->setAccessibleDescription(name);
  return field;
}

// A box as wide as `widthTwips` at least; a port or a name box exactly as wide when `fixed`.
QLineEdit* TextBox(QWidget* parent, const QString& name, const QString& accessibleName,
                   int widthTwips, const QString& tooltip, bool fixed = false) {
  auto* box = Field<QLineEdit>(parent, name, accessibleName);
  box->setToolTip(tooltip);
  if (fixed) {
    box->setFixedWidth(Twips(widthTwips));
  } else {
    box->setMinimumWidth(Twips(widthTwips));
  }
  return box;
}

// The layout is returned without a parent: the caller has to hand it to the form, which then owns
// it. The widgets stand left to right in the order given.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
  auto* row = new QHBoxLayout;
  for (QWidget* w : widgets) row->addWidget(w);
  return row;
}

// The port box's number: `omitted` when it is empty, nothing with the reason when it is not a
// port.
std::optional<quint16> PortIn(const QLineEdit* box, quint16 omitted, QString* why) {
  const QString port = box->text().trimmed();
  if (port.isEmpty()) return omitted;
  bool ok = false;
  const uint value = port.toUInt(&ok);
  // The range is tested on the wide value, before the cast: 65537 cut to 16 bits would pass as
  // port 1. "-1" and "abc" already fail the conversion. A typed 0 is refused, so a result of 0 can
  // only be `omitted`.
  if (!ok || value < 1 || value > 65535) {
    *why = QStringLiteral("Port \"%1\" is not a whole number from 1 to 65535.").arg(port);
    return std::nullopt;
  }
  return static_cast<quint16>(value);
}

// The reverse of PortIn: the omitted port is shown as an empty box. With 1234 as `omitted`, a
// typed 1234 is stored as 1234, shown as empty the next time, and read as 1234 again.
QString PortText(quint16 port, quint16 omitted) {
  return port == omitted ? QString() : QString::number(port);
}

// Starts from a default choice with just the backend set, so nothing from a choice shown earlier
// is carried along; each page then sets the members it has boxes for.
InterfaceChoice ChoiceOf(const BackendEntry& entry) {
  InterfaceChoice choice;
  choice.backend = QLatin1String(entry.id);
  return choice;
}

// Blanks alone count as empty, which agrees with the trimming done when the text is taken into a
// choice.
bool Filled(const QLineEdit* box) { return !box->text().trimmed().isEmpty(); }

// A host, a port and maybe a device name in one row: VXI-11 and the Prologix GPIB-ETHERNET.
struct HostRow {
  QLineEdit* host = nullptr;
  QLineEdit* port = nullptr;
  // Stays null when the row was made without a name; only a page that asked for one may use it.
  QLineEdit* name = nullptr;
};

// `prefix` goes into the object names and `what` into the accessible names: "Lxi" and "LXI" give a
// box named txtLxiHost that is announced as "LXI host:".
HostRow AddHostRow(QFormLayout& form, const QString& prefix, const QString& what,
                   const QString& portTip, bool withName) {
  QWidget* board = form.parentWidget();
  HostRow row;
  QLabel* hostLabel = RowLabel(board, "lbl" + prefix + "Host", "Host:");
  row.host =
      TextBox(board, "txt" + prefix + "Host", what + " host:", 2580, "Host name or IP address");
  QLabel* portLabel = Label(board, "lbl" + prefix + "Port", "Port:");
  row.port = TextBox(board, "txt" + prefix + "Port", what + " port:", 840, portTip, true);
  QHBoxLayout* fields = Row({row.host, portLabel, row.port});
  if (withName) {
    QLabel* nameLabel = Label(board, "lbl" + prefix + "Name", "Name:");
    row.name = TextBox(board, "txt" + prefix + "Name", what + " device name:", 1320,
                       "The VXI-11 device name", true);
    fields->addWidget(nameLabel);
    fields->addWidget(row.name);
  }
  form.addRow(hostLabel, fields);
  return row;
}

// An empty path is a valid choice here, so ChoiceInBoxes never refuses and never sets a reason.
class VisaLibraryPage : public InterfacePage {
 public:
  VisaLibraryPage(QFormLayout& form, QObject* owner)
      : InterfacePage(form, "optInstalledVisa", "Installed VISA", owner) {
    QLabel* label = RowLabel(Board(), "lblVisaLibrary", "Library file (optional):");
    library_ = TextBox(Board(), "txtVisaLibrary", "VISA library file:", 2580,
                       "Empty: the installed VISA library is searched for");
    // The list of libraries tried can be long: it scrolls.
    found_ = Field<QPlainTextEdit>(Board(), "txtVisaFound", "VISA library found:");
    found_->setFixedHeight(Twips(600));
    found_->setReadOnly(true);
    found_->setFrameShape(QFrame::NoFrame);
    // Together with the missing frame this lets the dialog's background show through, so the box
    // looks like plain text.
    found_->viewport()->setAutoFillBackground(false);
    found_->setFocusPolicy(Qt::NoFocus);
    // A library path can be long and without a space, and there is no horizontal scroll bar to
    // reach its end, so lines may break inside a word.
    found_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    found_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Form().addRow(label, library_);
    // The empty label keeps the result in the column of the boxes, under the library file.
    Form().addRow(QString(), found_);
    // Only the library box is registered: the text of what was found is not greyed when another
    // page is chosen.
    AddField(library_);
    // Signalled when Enter is pressed or the focus leaves, not for each key, so half-typed paths
    // are not loaded. Setting the text in Fill does not signal it, which is why Recalled has to be
    // called after Fill.
    connect(library_, &QLineEdit::editingFinished, this, &VisaLibraryPage::Recalled);
  }

  bool Shows(const InterfaceChoice& choice) const override {
    return kVisaLibraryEntry.Reads(choice);
  }
  void Fill(const InterfaceChoice& choice) override { library_->setText(choice.path); }
  std::optional<InterfaceChoice> ChoiceInBoxes(QString*) const override {
    InterfaceChoice choice = ChoiceOf(kVisaLibraryEntry);
    choice.path = library_->text().trimmed();
    return choice;
  }
  // What the library box names, loaded as the program would load it.
  void Recalled() override {
    QString why;
    // Dereferenced without a test because ChoiceInBoxes of this page always returns a choice. The
    // backend is a temporary: its description is kept and the rest is dropped at the end of the
    // statement.
    found_->setPlainText(MakeVisaBackend(InterfaceString(*ChoiceInBoxes(&why))).description);
  }

 private:
  QLineEdit* library_ = nullptr;
  QPlainTextEdit* found_ = nullptr;
};

class SimulatedPage : public InterfacePage {
 public:
  SimulatedPage(QFormLayout& form, Toolkit& toolkit, QObject* owner)
      : InterfacePage(form, "optSimulated", "Simulated instrument", owner), toolkit_(toolkit) {
    QLabel* label = RowLabel(Board(), "lblBusFile", "Bus file (optional):");
    file_ = TextBox(Board(), "txtBusFile", "Bus description file:", 2580,
                    "A JSON bus description; empty: one instrument at address 7");
    QPushButton* browse = DialogButton(Board(), "cmdBrowseBus", "Browse…");
    Form().addRow(label, Row({file_, browse}));
    AddField(file_);
    AddField(browse);
    connect(browse, &QPushButton::clicked, this, &SimulatedPage::Browse);
  }

  bool Shows(const InterfaceChoice& choice) const override { return kSimulatedEntry.Reads(choice); }
  void Fill(const InterfaceChoice& choice) override { file_->setText(choice.path); }
  std::optional<InterfaceChoice> ChoiceInBoxes(QString*) const override {
    InterfaceChoice choice = ChoiceOf(kSimulatedEntry);
    choice.path = file_->text().trimmed();
    return choice;
  }
  QString Unsavable(const InterfaceChoice& choice) const override {
    QString why;
    // An empty path returns before LoadBus is tried, as it needs no file. Otherwise the file is
    // loaded just to learn whether it can be; `why` then holds the reason.
    if (choice.path.isEmpty() || SimulatedVisa::LoadBus(choice.path, &why)) return {};
    return "The bus description cannot be used: " + why;
  }

 private:
  void Browse() {
    const QString current = file_->text().trimmed();
    // The dialog opens where the present file lies; a relative path is resolved against the
    // current directory.
    const QString folder =
        current.isEmpty() ? toolkit_.ProgramFolder() : QFileInfo(current).absolutePath();
    QString chosen;
    // Runs as a slot, and an exception must not pass through Qt's event loop, so it ends here in a
    // message and the box keeps its text.
    try {
      chosen = toolkit_.OpenFileDialog(folder, "Bus Descriptions (*.json)|*.json|All Files|*|");
    } catch (const std::exception& e) {
      toolkit_.ShowMessageBox(QString("The file dialog could not be opened: ") + e.what(),
                              kInterfaceTitle, BoxIcon::Critical);
      return;
    }
    // An empty answer leaves the path already in the box alone.
    if (!chosen.isEmpty()) file_->setText(QDir::toNativeSeparators(chosen));
  }

  Toolkit& toolkit_;
  QLineEdit* file_ = nullptr;
};

#ifdef CORVLOAD_HAVE_VXI11
// A LAN/GPIB gateway or an LXI instrument: the same backend, told apart by the device name.
class Vxi11Page : public InterfacePage {
 public:
  struct Words {
    const char* radioName;
    QString caption;
    QString prefix;  // of the boxes' names
    QString what;    // of the boxes' accessible names
    QString deviceName;
    QString noHost;
    QString noName;
    QString otherDevice;  // %1: the device name that names the other kind
  };

  // The base class is initialised before the members, so it still reads `words` before the move
  // empties it. The constructor's body has to use words_.
  Vxi11Page(QFormLayout& form, Words words, bool singleInstrument, QObject* owner)
      : InterfacePage(form, words.radioName, words.caption, owner),
        words_(std::move(words)),
        singleInstrument_(singleInstrument) {
    row_ = AddHostRow(form, words_.prefix, words_.what,
                      "Empty: found through the port mapper (port 111)", true);
    // A starting value for a page that no stored choice fills; Fill replaces it.
    row_.name->setText(words_.deviceName);
    AddField(row_.host);
    AddField(row_.port);
    AddField(row_.name);
  }

  bool Shows(const InterfaceChoice& choice) const override {
    // The two pages are made with opposite flags, so each VXI-11 choice is shown by exactly one of
    // them.
    return kVxi11Entry.Reads(choice) && NamesSingleInstrument(choice) == singleInstrument_;
  }
  void Fill(const InterfaceChoice& choice) override {
    row_.host->setText(choice.host);
    row_.port->setText(PortText(choice.port, 0));
    row_.name->setText(choice.deviceName);
  }
  std::optional<InterfaceChoice> ChoiceInBoxes(QString* why) const override {
    // The tests run host, name, port, and the first that fails gives the reason; with all three
    // wrong the user is asked for the host.
    if (!Filled(row_.host)) {
      *why = words_.noHost;
      return std::nullopt;
    }
    if (!Filled(row_.name)) {
      *why = words_.noName;
      return std::nullopt;
    }
    const std::optional<quint16> port = PortIn(row_.port, 0, why);
    // Tests whether there is a port at all, not its value: an empty box gives 0, which passes and
    // leaves the port to the port mapper.
    if (!port) return std::nullopt;
    InterfaceChoice choice = ChoiceOf(kVxi11Entry);
    choice.host = row_.host->text().trimmed();
    choice.port = *port;
    choice.deviceName = row_.name->text().trimmed();
    return choice;
  }
  // Quotes the device name read back rather than the whole interface string, since that name
  // decides between gateway and instrument.
  QString Mismatch(const InterfaceChoice& read, const QString&) const override {
    return words_.otherDevice.arg(read.deviceName);
  }

 private:
  Words words_;
  bool singleInstrument_;
  HostRow row_;
};
#endif

class PrologixSerialPage : public InterfacePage {
 public:
  PrologixSerialPage(QFormLayout& form, QObject* owner)
      : InterfacePage(form, "optPrologixUsb", "Prologix GPIB-USB", owner) {
    QLabel* label = RowLabel(Board(), "lblSerialPort", "Serial port:");
    port_ = Field<QComboBox>(Board(), "cboSerialPort", "Serial port:");
    port_->setEditable(true);
    port_->setInsertPolicy(QComboBox::NoInsert);
    port_->setMinimumWidth(Twips(2580));
    // The ports are listed once, when the page is built. An adapter plugged in later is missing
    // from the list, but its port can still be typed because the box is editable.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
      port_->addItem(info.systemLocation());
      // With both texts empty the join gives a single blank, which trimming removes, so no empty
      // tooltip is set.
      const QString about =
          QStringList{info.description(), info.manufacturer()}.join(' ').trimmed();
      if (!about.isEmpty()) port_->setItemData(port_->count() - 1, about, Qt::ToolTipRole);
    }
    // A combo box selects the first item added to it. Clearing that keeps a port nobody chose from
    // being taken as the answer.
    port_->setCurrentIndex(-1);
    Form().addRow(label, port_);
    AddField(port_);
  }

  bool Shows(const InterfaceChoice& choice) const override {
    return kPrologixEntry.Reads(choice) && !PrologixOverLan(choice);
  }
  void Fill(const InterfaceChoice& choice) override {
    // findText gives -1 for a port that is not present now, which selects nothing. The text is set
    // afterwards because changing the index overwrites it; in this order a stored but unplugged
    // port is still shown.
    port_->setCurrentIndex(port_->findText(choice.path));
    port_->setEditText(choice.path);
  }
  std::optional<InterfaceChoice> ChoiceInBoxes(QString* why) const override {
    const QString device = port_->currentText().trimmed();
    if (device.isEmpty()) {
      *why = "Choose or enter the serial port of the Prologix GPIB-USB adapter.";
      return std::nullopt;
    }
    InterfaceChoice choice = ChoiceOf(kPrologixEntry);
    choice.path = device;
    return choice;
  }

 private:
  QComboBox* port_ = nullptr;
};

class PrologixLanPage : public InterfacePage {
 public:
  PrologixLanPage(QFormLayout& form, QObject* owner)
      : InterfacePage(form, "optPrologixLan", "Prologix GPIB-ETHERNET", owner) {
    row_ = AddHostRow(form, "Adapter", "Adapter", "Empty: port 1234", false);
    row_.port->setPlaceholderText(QString::number(kPrologixDefaultPort));
    AddField(row_.host);
    AddField(row_.port);
  }

  bool Shows(const InterfaceChoice& choice) const override {
    return kPrologixEntry.Reads(choice) && PrologixOverLan(choice);
  }
  void Fill(const InterfaceChoice& choice) override {
    row_.host->setText(choice.host);
    row_.port->setText(PortText(choice.port, kPrologixDefaultPort));
  }
  std::optional<InterfaceChoice> ChoiceInBoxes(QString* why) const override {
    if (!Filled(row_.host)) {
      *why = "Enter the host name or IP address of the Prologix GPIB-ETHERNET adapter.";
      return std::nullopt;
    }
    // Unlike the VXI-11 pages, an empty box becomes the real default port here, so the choice
    // never carries 0.
    const std::optional<quint16> port = PortIn(row_.port, kPrologixDefaultPort, why);
    if (!port) return std::nullopt;
    InterfaceChoice choice = ChoiceOf(kPrologixEntry);
    choice.host = row_.host->text().trimmed();
    choice.port = *port;
    return choice;
  }

 private:
  HostRow row_;
};

class LinuxGpibPage : public InterfacePage {
 public:
  LinuxGpibPage(QFormLayout& form, QObject* owner)
      : InterfacePage(form, "optLinuxGpib", "linux-gpib board", owner) {
    QLabel* label = RowLabel(Board(), "lblBoard", "Board index:");
    board_ = Field<QSpinBox>(Board(), "spnBoard", "Board index:");
    // The spin box cannot leave this range, so ChoiceInBoxes takes its value without a check.
    board_->setRange(0, 15);
    board_->setFixedWidth(Twips(840));
    Form().addRow(label, board_);
    AddField(board_);
  }

  bool Shows(const InterfaceChoice& choice) const override { return kLinuxGpibEntry.Reads(choice); }
  void Fill(const InterfaceChoice& choice) override { board_->setValue(choice.board); }
  std::optional<InterfaceChoice> ChoiceInBoxes(QString*) const override {
    InterfaceChoice choice = ChoiceOf(kLinuxGpibEntry);
    choice.board = board_->value();
    return choice;
  }

 private:
  QSpinBox* board_ = nullptr;
};

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be visible in this source file only.
const QString kInterfaceTitle = QStringLiteral("Interface");

QPushButton* DialogButton(QWidget* parent, const QString& name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  button->setMinimumWidth(Twips(1200));
  // Enter in a text box presses nothing: a half-typed host is neither saved nor asked.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// The radio buttons share one parent widget, and Qt makes such buttons exclusive by itself, so no
// button group is needed. `owner` deletes the page, not the widgets. The form is kept by reference
// and must outlive the page.
InterfacePage::InterfacePage(QFormLayout& form, const char* name, const QString& caption,
                             QObject* owner)
    : QObject(owner), form_(form), radio_(new QRadioButton(caption, form.parentWidget())) {
  radio_->setObjectName(name);
  radio_->setAccessibleName(caption);
  form.addRow(radio_);
}

QWidget* InterfacePage::Board() const { return form_.parentWidget(); }

// The page does not connect this to its own radio button: the caller has to run it on the page
// that loses the choice as well as on the one that gains it.
void InterfacePage::FollowChoice() {
  for (QWidget* field : fields_) field->setEnabled(radio_->isChecked());
}

QString InterfacePage::Mismatch(const InterfaceChoice&, const QString& text) const {
  // Both texts go in with one call to arg, so a "%2" inside the user's string is left as it is and
  // not replaced by the caption.
  return QStringLiteral("\"%1\" does not describe the choice \"%2\".").arg(text, radio_->text());
}

// Each constructor appends its rows to the form, and a braced list is evaluated from left to
// right, so the order of the list is also the order on screen. Moving an entry moves its rows.
QList<InterfacePage*> MakeInterfacePages(QFormLayout& form, Toolkit& toolkit, QObject* owner) {
#ifdef CORVLOAD_HAVE_VXI11
  // The members are given by position, so their order must match Words. The page takes a copy, so
  // these need not outlive the call.
  const Vxi11Page::Words gateway{
      "optGateway",
      "LAN/GPIB gateway (VXI-11)",
      "Gateway",
      "Gateway",
      "gpib0",
      "Enter the host name or IP address of the LAN/GPIB gateway.",
      "Enter the gateway's interface name (usually gpib0).",
      "\"%1\" names an LXI instrument's own device, not a gateway's interface: choose LXI "
      "instrument, or enter the gateway's interface name (usually gpib0)."};
  const Vxi11Page::Words lxi{
      "optLxi",
      "LXI instrument (VXI-11)",
      "Lxi",
      "LXI",
      "inst0",
      "Enter the host name or IP address of the LXI instrument.",
      "Enter the instrument's device name (usually inst0).",
      "\"%1\" names a gateway's interface, not an instrument's device: choose LAN/GPIB gateway, "
      "or enter the instrument's device name (usually inst0)."};
#endif
  // One line per page, in the order shown.
  return {
      new VisaLibraryPage(form, owner),
      new SimulatedPage(form, toolkit, owner),
#ifdef CORVLOAD_HAVE_VXI11
      new Vxi11Page(form, gateway, false, owner),
      new Vxi11Page(form, lxi, true, owner),
#endif
      new PrologixSerialPage(form, owner),
      new PrologixLanPage(form, owner),
      new LinuxGpibPage(form, owner),
  };
}

}  // namespace corvload
