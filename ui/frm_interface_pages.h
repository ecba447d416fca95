#pragma once
// The Interface dialog's pages: one for each kind of board GPIB0 it offers, each a radio button
// and the rows of its boxes in the board's form layout. A page fills its boxes from a choice and
// gives back the choice its boxes describe; the interface string is the backend's own spelling
// of it (link/interface_choice.h), never text put together here.
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "visa/backend_entry.h"

class QFormLayout;
class QPushButton;
class QRadioButton;
class QWidget;

namespace corvload {

class Toolkit;

// The title of the dialog's message boxes.
extern const QString kInterfaceTitle;

// A button of the dialog: Enter in a text box does not press it.
QPushButton* DialogButton(QWidget* parent, const QString& name, const QString& caption);

class InterfacePage : public QObject {
 public:
  QRadioButton* Radio() const { return radio_; }
  // The boxes are enabled while the page is chosen only.
  void FollowChoice();

  // Whether the choice is what this page describes.
  virtual bool Shows(const InterfaceChoice& choice) const = 0;
  virtual void Fill(const InterfaceChoice& choice) = 0;
  // What the boxes describe, or nothing with the reason when a box is empty or not a port.
  virtual std::optional<InterfaceChoice> ChoiceInBoxes(QString* why) const = 0;
  // Why `read`, read back from `text`, is not what this page describes (a path or a name that
  // turns the string into another kind of interface).
  virtual QString Mismatch(const InterfaceChoice& read, const QString& text) const;
  // Why the choice, though it reads, would fail every session from the next start; empty when
  // it would not.
  virtual QString Unsavable(const InterfaceChoice&) const { return {}; }
  // Once the stored choice is shown.
  virtual void Recalled() {}

 protected:
  // Adds the radio button as a row of `form`, whose widget is the pages' parent.
  InterfacePage(QFormLayout& form, const char* name, const QString& caption, QObject* owner);
  QWidget* Board() const;
  QFormLayout& Form() const { return form_; }
  // Enabled with the page.
  void AddField(QWidget* field) { fields_ << field; }

 private:
  QFormLayout& form_;
  QRadioButton* radio_;
  QList<QWidget*> fields_;
};

// The pages in the order the dialog shows them; `owner` owns them.
QList<InterfacePage*> MakeInterfacePages(QFormLayout& form, Toolkit& toolkit, QObject* owner);

}  // namespace corvload
