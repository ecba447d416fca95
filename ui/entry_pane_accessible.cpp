/*
 * Answers the questions of the accessibility bus about an EntryPane. The object keeps no text,
 * selection or cursor of its own: each call asks the pane afresh, so the answers follow the pane
 * as entries come in. Offsets from the bus are turned into rows with RowAt, and rows back into
 * offsets with RowStart. Selection and cursor therefore move by whole rows, whatever character was
 * asked for.
 */
#include "ui/entry_pane_accessible.h"

#include <QAccessibleWidget>
#include <algorithm>
#include <climits>

#include "ui/entry_pane.h"

namespace corvload {

namespace {

// The pane counts in qsizetype and the bus in int: an offset past INT_MAX stays at INT_MAX instead
// of wrapping to a negative one.
int ToInt(qsizetype value) {
  return static_cast<int>(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

// The pane as a screen reader sees it: one read-only text, the rows being its lines.
class EntryPaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit EntryPaneAccessible(EntryPane* pane)
      : QAccessibleWidget(pane, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast moves the pointer to the second base class; a plain `this` turned into void* would
    // point at the wrong one.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.editable = false;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  // The viewport and the scroll bar belong to the text; they are not objects of their own.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }
  QString text(int startOffset, int endOffset) const override {
    return Pane()->TextRange(startOffset, endOffset);
  }
  int characterCount() const override { return ToInt(Pane()->CharacterCount()); }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                       int* endOffset) const override {
    const qsizetype row = Pane()->RowAt(offset);
    // Only lines are answered from the rows. Qt's general version takes the rest, and it fetches
    // the whole text to find a boundary.
    if (type != QAccessible::LineBoundary || row < 0) {
      return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
    }
    const qsizetype start = Pane()->RowStart(row);
    // A line includes its line break. In "ab\nc\n" row 0 runs from 0 to 3, and row 1, the last,
    // from 3 to the character count, 5.
    const qsizetype end =
        row + 1 < Pane()->EntryCount() ? Pane()->RowStart(row + 1) : Pane()->CharacterCount();
    *startOffset = ToInt(start);
    *endOffset = ToInt(end);
    return Pane()->TextRange(start, end);
  }

  int selectionCount() const override {
    qsizetype start = 0;
    qsizetype end = 0;
    return Pane()->SelectedRange(&start, &end) ? 1 : 0;
  }
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    qsizetype start = 0;
    qsizetype end = 0;
    if (selectionIndex != 0 || !Pane()->SelectedRange(&start, &end)) start = end = 0;
    *startOffset = ToInt(start);
    *endOffset = ToInt(end);
  }
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }
  void setSelection(int, int startOffset, int endOffset) override {
    const qsizetype first = Pane()->RowAt(startOffset);
    // The end offset is exclusive. In "ab\nc\n" a selection from 0 to 3 ends with character 2, so
    // row 1 is left out; an empty range selects the row of its start.
    const qsizetype last = Pane()->RowAt(std::max(startOffset, endOffset - 1));
    if (first >= 0 && last >= 0) Pane()->SelectRows(first, last);
  }
  void removeSelection(int) override { Pane()->SelectRows(-1, -1); }

  int cursorPosition() const override {
    const qsizetype row = Pane()->CurrentRow();
    // The cursor stands at the start of its row: set to 4 in "ab\nc\n", it reads back as 3.
    return row < 0 ? 0 : ToInt(Pane()->RowStart(row));
  }
  void setCursorPosition(int position) override {
    const qsizetype row = Pane()->RowAt(position);
    if (row >= 0) Pane()->SelectRows(row, row);
  }

  QRect characterRect(int offset) const override {
    const QRect row = Pane()->RowRect(Pane()->RowAt(offset));
    // A row out of view has no rectangle, and mapping an empty one would give it a place on the
    // screen.
    if (row.isEmpty()) return QRect();
    return QRect(Pane()->viewport()->mapToGlobal(row.topLeft()), row.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const qsizetype row = Pane()->RowAtPoint(Pane()->viewport()->mapFromGlobal(point));
    return row < 0 ? -1 : ToInt(Pane()->RowStart(row));
  }
  void scrollToSubstring(int startIndex, int) override {
    const qsizetype row = Pane()->RowAt(startIndex);
    if (row >= 0) Pane()->ScrollToRow(row);
  }
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
  }

 private:
  EntryPane* Pane() const { return static_cast<EntryPane*>(widget()); }
};

}  // namespace

QAccessibleInterface* AccessibleEntryPane(const QString&, QObject* object) {
  auto* pane = qobject_cast<EntryPane*>(object);
  // Null lets Qt go on to its other factories.
  return pane != nullptr ? new EntryPaneAccessible(pane) : nullptr;
}

}  // namespace corvload
