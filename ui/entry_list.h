#pragma once
// What an entry pane holds, apart from how it is painted: its entries as one text (the entries
// newest first, each followed by a line break), offsets into that text, and the selected rows.
// Rows count from the newest entry. Entries are stored oldest first, so that a new entry is an
// append, and the selection is kept as entry indexes, which a new entry leaves as they are.
#include <QString>
#include <vector>

namespace corvload {

class EntryList {
 public:
  // A run shows at most a few hundred entries; room for them is taken once.
  static constexpr std::size_t kReservedEntries = 512;

  EntryList();

  // Puts an entry on top; its line break is added here.
  void Prepend(QString displayText);
  // Puts a new text in place of the newest entry and gives the old one (nothing happens, and an
  // empty text is given, when there are no entries).
  QString ReplaceNewest(QString displayText);
  void Clear();

  qsizetype Count() const { return static_cast<qsizetype>(entries_.size()); }
  bool IsEmpty() const { return entries_.empty(); }
  // A row's entry with its line break.
  const QString& EntryText(qsizetype row) const { return At(row).text; }

  qsizetype CharacterCount() const { return characters_; }
  QString TextRange(qsizetype start, qsizetype end) const;
  // The row holding a character, or -1; the character offset where a row starts.
  qsizetype RowAt(qsizetype offset) const;
  qsizetype RowStart(qsizetype row) const;

  bool HasSelection() const { return anchor_ >= 0; }
  bool IsSelected(qsizetype row) const;
  qsizetype CurrentRow() const { return current_ < 0 ? -1 : RowOf(current_); }
  // The selected rows as character offsets (false when nothing is selected).
  bool SelectedRange(qsizetype* start, qsizetype* end) const;
  // The selected entries, newest first, one a line, without a line break after the last.
  QString SelectedText() const;
  // Selects rows `first` to `last`, `first` becoming the current row; false, and nothing
  // selected, when either is out of range.
  bool SelectRows(qsizetype first, qsizetype last);
  void SelectAll();
  // Makes `row` (kept within the rows) the current one, extending the selection from its anchor
  // or starting a new one; gives the row.
  qsizetype MoveCurrent(qsizetype row, bool extend);

 private:
  struct Entry {
    QString text;          // with its line break
    qsizetype before = 0;  // characters of the older entries
  };

  qsizetype IndexOf(qsizetype row) const { return Count() - 1 - row; }
  qsizetype RowOf(qsizetype index) const { return Count() - 1 - index; }
  const Entry& At(qsizetype row) const { return entries_[static_cast<std::size_t>(IndexOf(row))]; }

  std::vector<Entry> entries_;  // oldest first
  qsizetype characters_ = 0;
  qsizetype anchor_ = -1;
  qsizetype current_ = -1;
};

}  // namespace corvload
