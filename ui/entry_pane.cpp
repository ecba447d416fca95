/*
 * Paints the entries as a scrolled list of equally high rows, newest on top, and turns keys, mouse
 * and wheel into selection and scrolling. New entries join the list at once but are shown in
 * batches: unshown_ counts the newest rows still held back, and painting and hit testing shift by
 * it. ShowNewEntries ends the wait, on its timer or when a call needs true positions. cuts_ runs
 * parallel to entries_, so both must grow and empty together. The scroll range may lag behind the
 * rows; ScrollToRow and wheelEvent catch it up first.
 */
#include "ui/entry_pane.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <climits>
#include <utility>

#include "ui/entry_pane_accessible.h"

namespace corvload {

namespace {

constexpr int kMargin = 4;
constexpr int kScrollRangeDelayMs = 500;

// Row positions are computed in qsizetype, so they are pinned to the int range here instead of
// wrapping.
int ToInt(qsizetype value) {
  return static_cast<int>(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

}  // namespace

EntryPane::EntryPane(QWidget* parent) : QAbstractScrollArea(parent) {
  static const bool accessible = [] {
    QAccessible::installFactory(&AccessibleEntryPane);
    return true;
  }();
  Q_UNUSED(accessible);
  cuts_.reserve(EntryList::kReservedEntries);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // Painted opaque, the scroll bar spares the frames behind it a repaint whenever it changes.
  verticalScrollBar()->setAutoFillBackground(true);
  showTimer_.setSingleShot(true);
  connect(&showTimer_, &QTimer::timeout, this, &EntryPane::ShowNewEntries);
  scrollRangeTimer_.setSingleShot(true);
  scrollRangeTimer_.setInterval(kScrollRangeDelayMs);
  connect(&scrollRangeTimer_, &QTimer::timeout, this, &EntryPane::UpdateScrollRange);
  UpdateScrollRange();
}

EntryPane::~EntryPane() = default;

void EntryPane::PrependEntry(QString displayText) {
  entries_.Prepend(std::move(displayText));
  cuts_.emplace_back();
  ++unshown_;
  const auto since = std::chrono::milliseconds(sinceShown_.isValid() ? sinceShown_.elapsed() : 0);
  if (!sinceShown_.isValid() || since >= repaintInterval_) {
    ShowNewEntries();
  } else if (!showTimer_.isActive()) {
    // Runs only for what is left of the interval: at 100 ms with 30 ms gone, it waits 70. Entries
    // that come meanwhile just raise unshown_.
    showTimer_.start(repaintInterval_ - since);
  }
  if (QAccessible::isActive()) {
    QAccessibleTextInsertEvent event(this, 0, entries_.EntryText(0));
    QAccessible::updateAccessibility(&event);
  }
}

void EntryPane::ReplaceNewestEntry(QString displayText) {
  if (entries_.IsEmpty()) return;
  const QString old = entries_.ReplaceNewest(std::move(displayText));
  cuts_.back() = EntryRows::Row();
  // While entries are held back the newest is among them, so nothing on screen needs a repaint.
  if (unshown_ == 0) viewport()->update(RowRect(0));
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent event(this, 0, old, entries_.EntryText(0));
    QAccessible::updateAccessibility(&event);
  }
}

void EntryPane::ShowNewEntries() {
  showTimer_.stop();
  if (unshown_ == 0) return;
  const qsizetype rows = std::exchange(unshown_, 0);
  sinceShown_.start();
  QScrollBar* bar = verticalScrollBar();
  if (bar->maximum() == 0) {
    UpdateScrollRange();  // at once when the scroll bar appears
  } else if (!scrollRangeTimer_.isActive()) {
    // A running timer is left alone; restarting it with each batch could put the update off for as
    // long as entries keep coming.
    scrollRangeTimer_.start();
  }
  const qsizetype shift = rows * RowHeight();
  // At 16 pixels a row, three new entries give a shift of 48, so the top 52 pixels are repainted,
  // margin included. A shift of a whole page would leave no old pixels to reuse.
  if (bar->value() == 0 && shift < viewport()->height()) {
    // The rows in view move down, pixels and all; only the new ones are painted.
    viewport()->scroll(0, ToInt(shift));
    viewport()->update(0, 0, viewport()->width(), ToInt(kMargin + shift));
  } else {
    bar->setValue(0);
    viewport()->update();
  }
}

void EntryPane::Clear() {
  // Read before the entries go, because the removal is announced with the old text; it is built
  // only when accessibility is active.
  const QString removed = QAccessible::isActive() ? Text() : QString();
  entries_.Clear();
  cuts_.clear();
  unshown_ = 0;
  showTimer_.stop();
  UpdateScrollRange();
  viewport()->update();
  if (!removed.isEmpty()) {
    QAccessibleTextRemoveEvent event(this, 0, removed);
    QAccessible::updateAccessibility(&event);
  }
}

QString EntryPane::ShownText(qsizetype row) {
  if (row < 0 || row >= EntryCount()) return QString();
  return Shown(row).text;
}

void EntryPane::Copy() const {
  if (entries_.HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void EntryPane::SelectAll() {
  if (entries_.IsEmpty()) return;
  entries_.SelectAll();
  viewport()->update();
}

void EntryPane::SelectRows(qsizetype first, qsizetype last) {
  if (entries_.SelectRows(first, last)) ScrollToRow(first);
  // Also needed on failure, since a bad range drops the old selection.
  viewport()->update();
}

// At least 1, because RowAtY and keyPressEvent divide by it.
int EntryPane::RowHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int EntryPane::TextWidth() const { return std::max(0, viewport()->width() - 2 * kMargin); }

QRect EntryPane::RowRect(qsizetype row) const {
  if (row < unshown_ || row >= EntryCount()) return QRect();
  const qsizetype top = kMargin + (row - unshown_) * RowHeight() - verticalScrollBar()->value();
  const QRect rect(0, ToInt(top), viewport()->width(), RowHeight());
  return rect.intersected(viewport()->rect());
}

qsizetype EntryPane::RowAtY(int y) const {
  // The division rounds toward zero, so a point in the top margin also gives the first shown row,
  // and one below the text gives a row past the last. Callers check or clamp the result.
  return (qsizetype{y} + verticalScrollBar()->value() - kMargin) / RowHeight() + unshown_;
}

qsizetype EntryPane::RowAtPoint(QPoint viewportPoint) const {
  if (viewportPoint.y() + verticalScrollBar()->value() < kMargin) return -1;
  const qsizetype row = RowAtY(viewportPoint.y());
  return row < EntryCount() ? row : -1;
}

void EntryPane::ScrollToRow(qsizetype row) {
  if (row < 0 || row >= EntryCount()) return;
  // The target row counts held back entries too, so they are shown first. The range must then be
  // current, or setValue would stop at the old maximum.
  ShowNewEntries();
  CatchUpScrollRange();
  QScrollBar* bar = verticalScrollBar();
  // The first and last rows take their margin along. With 16-pixel rows and a 200-pixel page, row
  // 12 ends at 4 + 208 = 212, so the bar moves from 0 to 12.
  const qsizetype top = row == 0 ? 0 : kMargin + row * RowHeight();
  const qsizetype bottom =
      kMargin + (row + 1) * RowHeight() + (row + 1 == EntryCount() ? kMargin : 0);
  if (top < bar->value()) {
    bar->setValue(ToInt(top));
  } else if (bottom > bar->value() + viewport()->height()) {
    bar->setValue(ToInt(bottom - viewport()->height()));
  }
}

const EntryRows::Row& EntryPane::Shown(qsizetype row) {
  // cuts_ is oldest first like the entries, so the row is counted from its back; the row must
  // exist.
  EntryRows::Row& cut = cuts_[cuts_.size() - 1 - static_cast<std::size_t>(row)];
  return rows_.Cut(cut, entries_.EntryText(row), TextWidth(), font());
}

void EntryPane::CatchUpScrollRange() {
  if (scrollRangeTimer_.isActive()) UpdateScrollRange();
}

void EntryPane::UpdateScrollRange() {
  scrollRangeTimer_.stop();
  // 100 rows of 16 pixels and two margins make 1608; a 200-pixel page leaves a maximum of 1408.
  const qsizetype content = ShownCount() * RowHeight() + 2 * kMargin;
  const int page = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, ToInt(std::max<qsizetype>(0, content - page)));
  bar->setPageStep(page);
  bar->setSingleStep(RowHeight());
}

void EntryPane::MoveCurrent(qsizetype row, bool extend) {
  if (entries_.IsEmpty()) return;
  ScrollToRow(entries_.MoveCurrent(row, extend));
  viewport()->update();
}

void EntryPane::paintEvent(QPaintEvent* event) {
  if (ShownCount() == 0) return;
  QPainter painter(viewport());
  const int height = RowHeight();
  const QRect area = event->rect();
  // Only rows touching the event's rectangle are drawn: for y 0 to 51 with 16-pixel rows, the bar
  // at 0 and nothing held back, those are rows 0 to 2.
  const qsizetype first = std::max(unshown_, RowAtY(area.top()));
  const qsizetype last = std::min(EntryCount() - 1, RowAtY(area.bottom()));
  const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                     : isActiveWindow() ? QPalette::Active
                                                        : QPalette::Inactive;
  for (qsizetype row = first; row <= last; ++row) {
    const qsizetype top = kMargin + (row - unshown_) * height - verticalScrollBar()->value();
    const QRect rect(0, ToInt(top), viewport()->width(), height);
    const bool selected = entries_.IsSelected(row);
    if (selected) painter.fillRect(rect, palette().brush(group, QPalette::Highlight));
    painter.setPen(palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    EntryRows::Paint(painter, QPointF(kMargin, rect.top()), Shown(row));
    if (row == CurrentRow() && hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = rect;
      focus.backgroundColor =
          palette().color(group, selected ? QPalette::Highlight : QPalette::Base);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }
}

void EntryPane::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRange();
}

void EntryPane::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    rows_.FontChanged();
    // Row height follows the font, and the range follows row height.
    UpdateScrollRange();
  }
  viewport()->update();
}

void EntryPane::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    return event->accept();
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return event->accept();
  }
  // Without a selection this is -1, so Down goes to row 0 and Up gives -2, which is clamped to 0.
  const qsizetype row = CurrentRow();
  const qsizetype page = std::max(1, viewport()->height() / RowHeight());
  qsizetype target = 0;
  switch (event->key()) {
    case Qt::Key_Up:
      target = row - 1;
      break;
    case Qt::Key_Down:
      target = row + 1;
      break;
    case Qt::Key_PageUp:
      target = row - page;
      break;
    case Qt::Key_PageDown:
      target = row + page;
      break;
    case Qt::Key_Home:
      target = 0;
      break;
    case Qt::Key_End:
      target = EntryCount() - 1;
      break;
    default:
      return QAbstractScrollArea::keyPressEvent(event);
  }
  if (entries_.IsEmpty()) return QAbstractScrollArea::keyPressEvent(event);
  MoveCurrent(target, event->modifiers().testFlag(Qt::ShiftModifier));
  event->accept();
}

// A click picks the row it was on as painted, even when newer entries wait to be shown.
void EntryPane::mousePressEvent(QMouseEvent* event) {
  // Worked out before MoveCurrent, which shows waiting entries and resets unshown_. With two
  // waiting, the first shown row is already row 2 and keeps that number.
  const qsizetype row = RowAtPoint(event->position().toPoint());
  if (row < 0) return QAbstractScrollArea::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    MoveCurrent(row, event->modifiers().testFlag(Qt::ShiftModifier));
  } else if (event->button() == Qt::RightButton && !entries_.IsSelected(row)) {
    // A right click inside the selection skips this, so the menu can copy all of it.
    MoveCurrent(row, false);
  }
  event->accept();
}

void EntryPane::mouseMoveEvent(QMouseEvent* event) {
  if (!event->buttons().testFlag(Qt::LeftButton) || !entries_.HasSelection()) return;
  // A drag above the viewport counts as the margin's edge, and one below the text yields a row
  // that MoveCurrent clamps.
  MoveCurrent(RowAtY(std::max(kMargin, event->position().toPoint().y())), true);
  event->accept();
}

void EntryPane::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void EntryPane::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // The menu runs its own event loop, so entries can change while it is open; Copy and SelectAll
  // check again for themselves.
  menu.addAction("&Copy", this, [this] { Copy(); })->setEnabled(entries_.HasSelection());
  menu.addAction("Select All", this, [this] { SelectAll(); })->setEnabled(!entries_.IsEmpty());
  menu.exec(event->globalPos());
}

void EntryPane::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void EntryPane::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void EntryPane::wheelEvent(QWheelEvent* event) {
  // Waiting entries and a late range are settled before the base class moves the bar, so the wheel
  // can reach the true end.
  ShowNewEntries();
  CatchUpScrollRange();
  QAbstractScrollArea::wheelEvent(event);
}

// Moves the painted pixels, leaving only the uncovered strip to paintEvent.
void EntryPane::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

}  // namespace corvload
