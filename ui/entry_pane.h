#pragma once
// A read-only pane of entries, newest on top, that stays as fast with its 511th entry as with
// its first, however long the entries are. Each entry takes one row, cut to the row's width
// with an ellipsis; only the rows in view are laid out, and only from a short prefix of their
// text. The whole text is kept for copying and for the accessibility bus, which reads the pane
// as one text: the entries newest first, each followed by a line break.
//
// Entries that come faster than the eye can follow are painted together: new rows appear at
// most every repaint interval (0.2 s), a few at a time. The text holds them at once.
//
// The entries and the selection are an EntryList (ui/entry_list.h), the rows are painted by
// EntryRows (ui/entry_rows.h), and the accessibility bus reads the pane through
// ui/entry_pane_accessible.h; this widget ties them to the scroll area, keys and mouse.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <vector>

#include "ui/entry_list.h"
#include "ui/entry_rows.h"

namespace corvload {

class EntryPane : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit EntryPane(QWidget* parent = nullptr);
  ~EntryPane() override;

  // Puts an entry on top, and brings the view back to the top.
  void PrependEntry(QString displayText);
  // Puts a new text in place of the top entry (nothing happens in an empty pane).
  void ReplaceNewestEntry(QString displayText);
  void Clear();
  // Paints entries still waiting for the repaint interval with the next paint.
  void ShowNewEntries();
  void SetRepaintInterval(std::chrono::milliseconds interval) { repaintInterval_ = interval; }

  // The pane as one text: entries newest first, each followed by "\n".
  QString Text() const { return TextRange(0, CharacterCount()); }
  qsizetype EntryCount() const { return entries_.Count(); }
  // What a row shows, or will show: its entry cut to the width. Rows count from the newest.
  QString ShownText(qsizetype row);

  // The selected entries, newest first, one a line; what Copy puts on the clipboard.
  QString SelectedText() const { return entries_.SelectedText(); }
  void Copy() const;
  void SelectAll();

  // The pane's text by offsets, for the accessibility bus.
  qsizetype CharacterCount() const { return entries_.CharacterCount(); }
  QString TextRange(qsizetype start, qsizetype end) const { return entries_.TextRange(start, end); }
  // The row holding a character, or -1; the character offset where a row starts.
  qsizetype RowAt(qsizetype offset) const { return entries_.RowAt(offset); }
  qsizetype RowStart(qsizetype row) const { return entries_.RowStart(row); }
  // The selected rows as character offsets (false when nothing is selected).
  bool SelectedRange(qsizetype* start, qsizetype* end) const {
    return entries_.SelectedRange(start, end);
  }
  // Selects rows `first` to `last`, `first` becoming the current row; out of range: none.
  void SelectRows(qsizetype first, qsizetype last);
  qsizetype CurrentRow() const { return entries_.CurrentRow(); }
  // Where a row is painted on the viewport; empty when it is not in view.
  QRect RowRect(qsizetype row) const;
  // The row painted at a point of the viewport, or -1.
  qsizetype RowAtPoint(QPoint viewportPoint) const;
  void ScrollToRow(qsizetype row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int RowHeight() const;
  int TextWidth() const;
  // The newest `unshown_` entries wait for the next repaint; the view shows the others, the
  // top of the view being row `unshown_`.
  qsizetype ShownCount() const { return EntryCount() - unshown_; }
  qsizetype RowAtY(int y) const;
  // A row as painted; its cut is kept with the entry, oldest first as the entries are stored.
  const EntryRows::Row& Shown(qsizetype row);
  void UpdateScrollRange();
  // Brings a scroll range that new entries left behind up to date.
  void CatchUpScrollRange();
  // Moves the current row, extending the selection from the anchor or starting a new one.
  void MoveCurrent(qsizetype row, bool extend);

  EntryList entries_;
  std::vector<EntryRows::Row> cuts_;  // one per entry, oldest first
  EntryRows rows_;
  qsizetype unshown_ = 0;

  std::chrono::milliseconds repaintInterval_{200};
  QElapsedTimer sinceShown_;
  QTimer showTimer_;
  // While new entries come in at the top, the scroll bar follows twice a second rather than
  // with every entry: painting it costs more than painting the new rows.
  QTimer scrollRangeTimer_;
};

}  // namespace corvload
