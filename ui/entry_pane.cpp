#include "ui/entry_pane.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "common/shown_text.h"

namespace corvload {

namespace {

constexpr int kMargin = 4;
// A run shows at most a few hundred entries; room for them is taken once.
constexpr std::size_t kReservedEntries = 512;
constexpr QChar kEllipsis(0x2026);
constexpr int kScrollRangeDelayMs = 500;

int ToInt(qsizetype value) {
  return static_cast<int>(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

// The pane as a screen reader sees it: one read-only text, the rows being its lines.
class EntryPaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit EntryPaneAccessible(EntryPane* pane)
      : QAccessibleWidget(pane, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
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
    if (type != QAccessible::LineBoundary || row < 0) {
      return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
    }
    const qsizetype start = Pane()->RowStart(row);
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
    const qsizetype last = Pane()->RowAt(std::max(startOffset, endOffset - 1));
    if (first >= 0 && last >= 0) Pane()->SelectRows(first, last);
  }
  void removeSelection(int) override { Pane()->SelectRows(-1, -1); }

  int cursorPosition() const override {
    const qsizetype row = Pane()->CurrentRow();
    return row < 0 ? 0 : ToInt(Pane()->RowStart(row));
  }
  void setCursorPosition(int position) override {
    const qsizetype row = Pane()->RowAt(position);
    if (row >= 0) Pane()->SelectRows(row, row);
  }

  QRect characterRect(int offset) const override {
    const QRect row = Pane()->RowRect(Pane()->RowAt(offset));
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

QAccessibleInterface* AccessibleEntryPane(const QString&, QObject* object) {
  auto* pane = qobject_cast<EntryPane*>(object);
  return pane != nullptr ? new EntryPaneAccessible(pane) : nullptr;
}

}  // namespace

EntryPane::EntryPane(QWidget* parent) : QAbstractScrollArea(parent) {
  static const bool accessible = [] {
    QAccessible::installFactory(&AccessibleEntryPane);
    return true;
  }();
  Q_UNUSED(accessible);
  entries_.reserve(kReservedEntries);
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
  displayText.append(u'\n');
  Entry& entry = entries_.emplace_back();
  entry.text = std::move(displayText);
  entry.before = characters_;
  characters_ += entry.text.size();
  ++unshown_;
  const auto since = std::chrono::milliseconds(sinceShown_.isValid() ? sinceShown_.elapsed() : 0);
  if (!sinceShown_.isValid() || since >= repaintInterval_) {
    ShowNewEntries();
  } else if (!showTimer_.isActive()) {
    showTimer_.start(repaintInterval_ - since);
  }
  if (QAccessible::isActive()) {
    QAccessibleTextInsertEvent event(this, 0, entry.text);
    QAccessible::updateAccessibility(&event);
  }
}

void EntryPane::ReplaceNewestEntry(QString displayText) {
  if (entries_.empty()) return;
  displayText.append(u'\n');
  Entry& entry = entries_.back();
  const QString old = std::exchange(entry.text, std::move(displayText));
  characters_ += entry.text.size() - old.size();
  entry.shown = ShownRow();
  if (unshown_ == 0) viewport()->update(RowRect(0));
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent event(this, 0, old, entry.text);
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
    scrollRangeTimer_.start();
  }
  const qsizetype shift = rows * RowHeight();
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
  const QString removed = QAccessible::isActive() ? Text() : QString();
  entries_.clear();
  characters_ = 0;
  unshown_ = 0;
  showTimer_.stop();
  anchor_ = current_ = -1;
  UpdateScrollRange();
  viewport()->update();
  if (!removed.isEmpty()) {
    QAccessibleTextRemoveEvent event(this, 0, removed);
    QAccessible::updateAccessibility(&event);
  }
}

QString EntryPane::Text() const { return TextRange(0, characters_); }

QString EntryPane::ShownText(qsizetype row) {
  if (row < 0 || row >= EntryCount()) return QString();
  return Shown(entries_[static_cast<std::size_t>(IndexOf(row))]).text;
}

QString EntryPane::SelectedText() const {
  QString text;
  if (anchor_ < 0) return text;
  for (qsizetype i = std::max(anchor_, current_); i >= std::min(anchor_, current_); --i) {
    const QString& entry = entries_[static_cast<std::size_t>(i)].text;
    if (!text.isEmpty()) text += u'\n';
    text += QStringView(entry).chopped(1);
  }
  return text;
}

void EntryPane::Copy() const {
  if (anchor_ >= 0) QGuiApplication::clipboard()->setText(SelectedText());
}

void EntryPane::SelectAll() {
  if (entries_.empty()) return;
  anchor_ = 0;
  current_ = EntryCount() - 1;
  viewport()->update();
}

QString EntryPane::TextRange(qsizetype start, qsizetype end) const {
  start = std::max<qsizetype>(start, 0);
  end = std::min(end, characters_);
  QString text;
  if (start >= end) return text;
  text.reserve(end - start);
  for (qsizetype row = RowAt(start); row >= 0 && row < EntryCount(); ++row) {
    const qsizetype rowStart = RowStart(row);
    if (rowStart >= end) break;
    const QString& entry = entries_[static_cast<std::size_t>(IndexOf(row))].text;
    const qsizetype from = std::max(start, rowStart) - rowStart;
    const qsizetype to = std::min(end - rowStart, entry.size());
    text += QStringView(entry).mid(from, to - from);
  }
  return text;
}

qsizetype EntryPane::RowAt(qsizetype offset) const {
  if (offset < 0 || offset >= characters_) return -1;
  // Counted from the end of the text, an entry covers (before, before + size].
  const qsizetype fromEnd = characters_ - offset;
  const auto found = std::partition_point(
      entries_.begin(), entries_.end(),
      [fromEnd](const Entry& e) { return e.before + e.text.size() < fromEnd; });
  return RowOf(found - entries_.begin());
}

qsizetype EntryPane::RowStart(qsizetype row) const {
  const Entry& entry = entries_[static_cast<std::size_t>(IndexOf(row))];
  return characters_ - entry.before - entry.text.size();
}

bool EntryPane::SelectedRange(qsizetype* start, qsizetype* end) const {
  if (anchor_ < 0) return false;
  const qsizetype top = RowOf(std::max(anchor_, current_));
  const qsizetype bottom = RowOf(std::min(anchor_, current_));
  *start = RowStart(top);
  *end = RowStart(bottom) + entries_[static_cast<std::size_t>(IndexOf(bottom))].text.size();
  return true;
}

void EntryPane::SelectRows(qsizetype first, qsizetype last) {
  if (first < 0 || last < 0 || first >= EntryCount() || last >= EntryCount()) {
    anchor_ = current_ = -1;
  } else {
    anchor_ = IndexOf(last);
    current_ = IndexOf(first);
    ScrollToRow(first);
  }
  viewport()->update();
}

bool EntryPane::IsSelected(qsizetype index) const {
  return anchor_ >= 0 && index >= std::min(anchor_, current_) &&
         index <= std::max(anchor_, current_);
}

int EntryPane::RowHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int EntryPane::TextWidth() const { return std::max(0, viewport()->width() - 2 * kMargin); }

QRect EntryPane::RowRect(qsizetype row) const {
  if (row < unshown_ || row >= EntryCount()) return QRect();
  const qsizetype top = kMargin + (row - unshown_) * RowHeight() - verticalScrollBar()->value();
  const QRect rect(0, ToInt(top), viewport()->width(), RowHeight());
  return rect.intersected(viewport()->rect());
}

qsizetype EntryPane::RowAtY(int y) const {
  return (qsizetype{y} + verticalScrollBar()->value() - kMargin) / RowHeight() + unshown_;
}

qsizetype EntryPane::RowAtPoint(QPoint viewportPoint) const {
  if (viewportPoint.y() + verticalScrollBar()->value() < kMargin) return -1;
  const qsizetype row = RowAtY(viewportPoint.y());
  return row < EntryCount() ? row : -1;
}

void EntryPane::ScrollToRow(qsizetype row) {
  if (row < 0 || row >= EntryCount()) return;
  ShowNewEntries();
  CatchUpScrollRange();
  QScrollBar* bar = verticalScrollBar();
  const qsizetype top = row == 0 ? 0 : kMargin + row * RowHeight();
  const qsizetype bottom =
      kMargin + (row + 1) * RowHeight() + (row + 1 == EntryCount() ? kMargin : 0);
  if (top < bar->value()) {
    bar->setValue(ToInt(top));
  } else if (bottom > bar->value() + viewport()->height()) {
    bar->setValue(ToInt(bottom - viewport()->height()));
  }
}

// Glyphs and advances of printable ASCII in the pane's font, so that most rows are placed by
// table lookups instead of being shaped: a row costs little, even with cold caches.
struct EntryPane::GlyphTable {
  QRawFont font;
  std::array<quint32, kLastPrintableAscii - kFirstPrintableAscii + 1> index{};
  std::array<qreal, kLastPrintableAscii - kFirstPrintableAscii + 1> advance{};
  QList<quint32> ellipsis;  // U+2026, or three full stops where the font has none
  QList<qreal> ellipsisAdvance;
  QString ellipsisText;
  qreal ellipsisWidth = 0;
  qreal ascent = 0;
  bool usable = false;
  int generation = -1;
};

const EntryPane::GlyphTable& EntryPane::Glyphs() {
  if (!glyphs_) glyphs_ = std::make_unique<GlyphTable>();
  if (glyphs_->generation == generation_) return *glyphs_;
  GlyphTable& table = *glyphs_;
  table = GlyphTable();
  table.generation = generation_;
  table.font = QRawFont::fromFont(font());
  if (!table.font.isValid()) return table;
  QString plain;
  for (char16_t c = kFirstPrintableAscii; c <= kLastPrintableAscii; ++c) plain += QChar(c);
  const QList<quint32> indexes = table.font.glyphIndexesForString(plain);
  const QList<QPointF> advances = table.font.advancesForGlyphIndexes(indexes);
  if (indexes.size() != plain.size() || advances.size() != plain.size()) return table;
  for (qsizetype i = 0; i < plain.size(); ++i) {
    if (indexes[i] == 0) return table;  // a glyph missing: shape everything
    table.index[static_cast<std::size_t>(i)] = indexes[i];
    table.advance[static_cast<std::size_t>(i)] = advances[i].x();
  }
  table.ellipsisText = QString(kEllipsis);
  table.ellipsis = table.font.glyphIndexesForString(table.ellipsisText);
  if (table.ellipsis.size() != 1 || table.ellipsis[0] == 0) {
    table.ellipsisText = QStringLiteral("...");
    table.ellipsis = table.font.glyphIndexesForString(table.ellipsisText);
  }
  for (const QPointF& a : table.font.advancesForGlyphIndexes(table.ellipsis)) {
    table.ellipsisAdvance.append(a.x());
    table.ellipsisWidth += a.x();
  }
  table.ascent = fontMetrics().ascent();
  table.usable = true;
  return table;
}

bool EntryPane::PlacePlainText(QStringView head, bool cut, int width, ShownRow& row) {
  const GlyphTable& table = Glyphs();
  if (!table.usable) return false;
  QList<quint32> indexes;
  QList<QPointF> positions;
  indexes.reserve(head.size() + table.ellipsis.size());
  positions.reserve(indexes.capacity());
  qreal x = 0;
  for (const QChar c : head) {
    if (!IsPrintableAscii(c.unicode())) return false;
    const std::size_t i = c.unicode() - kFirstPrintableAscii;
    if (x + table.advance[i] > width) {
      cut = true;
      break;
    }
    indexes.append(table.index[i]);
    positions.append(QPointF(x, table.ascent));
    x += table.advance[i];
  }
  if (cut) {
    while (!positions.isEmpty() && x + table.ellipsisWidth > width) {
      x = positions.last().x();
      positions.removeLast();
      indexes.removeLast();
    }
  }
  row.text = head.left(indexes.size()).toString();
  if (cut) {
    row.text += table.ellipsisText;
    for (qsizetype i = 0; i < table.ellipsis.size(); ++i) {
      indexes.append(table.ellipsis[i]);
      positions.append(QPointF(x, table.ascent));
      x += table.ellipsisAdvance[i];
    }
  }
  row.glyphs.setRawFont(table.font);
  row.glyphs.setGlyphIndexes(indexes);
  row.glyphs.setPositions(positions);
  row.layout = QStaticText();
  return true;
}

// The row is cut from a prefix a little longer than the widest text that can fit, so that an
// entry of megabytes costs no more to show than one of a line.
const EntryPane::ShownRow& EntryPane::Shown(Entry& entry) {
  const int width = TextWidth();
  ShownRow& row = entry.shown;
  if (row.width == width && row.generation == generation_) return row;
  row.width = width;
  row.generation = generation_;
  const QFontMetrics metrics = fontMetrics();
  const qsizetype length = entry.text.size() - 1;  // without its line break
  const qsizetype limit = 16 + 2 * qsizetype{width} / std::max(1, metrics.averageCharWidth());
  const QStringView head = QStringView(entry.text).left(std::min(length, limit));
  if (PlacePlainText(head, length > limit, width, row)) return row;

  row.glyphs = QGlyphRun();
  row.layout.setTextFormat(Qt::PlainText);
  if (length > limit) {
    row.layout.setText(metrics.elidedText(head.toString() + kEllipsis, Qt::ElideRight, width));
    row.layout.prepare(QTransform(), font());
  } else {
    // Most entries fit: laid out once, and cut only when they do not.
    row.layout.setText(head.toString());
    row.layout.prepare(QTransform(), font());
    if (row.layout.size().width() > width) {
      row.layout.setText(metrics.elidedText(row.layout.text(), Qt::ElideRight, width));
      row.layout.prepare(QTransform(), font());
    }
  }
  row.text = row.layout.text();
  return row;
}

void EntryPane::CatchUpScrollRange() {
  if (scrollRangeTimer_.isActive()) UpdateScrollRange();
}

void EntryPane::UpdateScrollRange() {
  scrollRangeTimer_.stop();
  const qsizetype content = ShownCount() * RowHeight() + 2 * kMargin;
  const int page = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, ToInt(std::max<qsizetype>(0, content - page)));
  bar->setPageStep(page);
  bar->setSingleStep(RowHeight());
}

void EntryPane::MoveCurrent(qsizetype row, bool extend) {
  if (entries_.empty()) return;
  row = std::clamp<qsizetype>(row, 0, EntryCount() - 1);
  current_ = IndexOf(row);
  if (!extend || anchor_ < 0) anchor_ = current_;
  ScrollToRow(row);
  viewport()->update();
}

void EntryPane::paintEvent(QPaintEvent* event) {
  if (ShownCount() == 0) return;
  QPainter painter(viewport());
  const int height = RowHeight();
  const QRect area = event->rect();
  const qsizetype first = std::max(unshown_, RowAtY(area.top()));
  const qsizetype last = std::min(EntryCount() - 1, RowAtY(area.bottom()));
  const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                     : isActiveWindow() ? QPalette::Active
                                                        : QPalette::Inactive;
  for (qsizetype row = first; row <= last; ++row) {
    const qsizetype index = IndexOf(row);
    const qsizetype top = kMargin + (row - unshown_) * height - verticalScrollBar()->value();
    const QRect rect(0, ToInt(top), viewport()->width(), height);
    const bool selected = IsSelected(index);
    if (selected) painter.fillRect(rect, palette().brush(group, QPalette::Highlight));
    painter.setPen(palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const ShownRow& shown = Shown(entries_[static_cast<std::size_t>(index)]);
    if (shown.glyphs.isEmpty()) {
      painter.drawStaticText(kMargin, rect.top(), shown.layout);
    } else {
      painter.drawGlyphRun(QPointF(kMargin, rect.top()), shown.glyphs);
    }
    if (index == current_ && hasFocus()) {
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
    ++generation_;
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
  if (entries_.empty()) return QAbstractScrollArea::keyPressEvent(event);
  MoveCurrent(target, event->modifiers().testFlag(Qt::ShiftModifier));
  event->accept();
}

// A click picks the row it was on as painted, even when newer entries wait to be shown.
void EntryPane::mousePressEvent(QMouseEvent* event) {
  const qsizetype row = RowAtPoint(event->position().toPoint());
  if (row < 0) return QAbstractScrollArea::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    MoveCurrent(row, event->modifiers().testFlag(Qt::ShiftModifier));
  } else if (event->button() == Qt::RightButton && !IsSelected(IndexOf(row))) {
    MoveCurrent(row, false);
  }
  event->accept();
}

void EntryPane::mouseMoveEvent(QMouseEvent* event) {
  if (!event->buttons().testFlag(Qt::LeftButton) || anchor_ < 0) return;
  MoveCurrent(RowAtY(std::max(kMargin, event->position().toPoint().y())), true);
  event->accept();
}

void EntryPane::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void EntryPane::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction("&Copy", this, [this] { Copy(); })->setEnabled(anchor_ >= 0);
  menu.addAction("Select All", this, [this] { SelectAll(); })->setEnabled(!entries_.empty());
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
  ShowNewEntries();
  CatchUpScrollRange();
  QAbstractScrollArea::wheelEvent(event);
}

void EntryPane::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

}  // namespace corvload
