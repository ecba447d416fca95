/*
 * Keeps the pane's entries and serves them both as one text and as rows. Each entry records how
 * many characters are older than it, so text offsets come from a subtraction or a binary search,
 * and an append leaves the stored counts valid. Rows are turned into storage indexes on the way
 * in, and the selection stays in indexes, with -1 at both ends for none.
 */
#include "ui/entry_list.h"

#include <QStringView>
#include <algorithm>
#include <utility>

namespace corvload {

EntryList::EntryList() { entries_.reserve(kReservedEntries); }

void EntryList::Prepend(QString displayText) {
  displayText.append(u'\n');
  Entry& entry = entries_.emplace_back();
  entry.text = std::move(displayText);
  // Taken before the total grows, so it counts the older entries only.
  entry.before = characters_;
  characters_ += entry.text.size();
}

QString EntryList::ReplaceNewest(QString displayText) {
  if (entries_.empty()) return QString();
  displayText.append(u'\n');
  Entry& entry = entries_.back();
  QString old = std::exchange(entry.text, std::move(displayText));
  // No other entry counts the newest one in its own before, so only the total has to change.
  characters_ += entry.text.size() - old.size();
  return old;
}

void EntryList::Clear() {
  entries_.clear();
  characters_ = 0;
  anchor_ = current_ = -1;
}

QString EntryList::TextRange(qsizetype start, qsizetype end) const {
  start = std::max<qsizetype>(start, 0);
  end = std::min(end, characters_);
  QString text;
  if (start >= end) return text;
  text.reserve(end - start);
  for (qsizetype row = RowAt(start); row >= 0 && row < Count(); ++row) {
    const qsizetype rowStart = RowStart(row);
    if (rowStart >= end) break;
    const QString& entry = EntryText(row);
    const qsizetype from = std::max(start, rowStart) - rowStart;
    const qsizetype to = std::min(end - rowStart, entry.size());
    text += QStringView(entry).mid(from, to - from);
  }
  return text;
}

qsizetype EntryList::RowAt(qsizetype offset) const {
  if (offset < 0 || offset >= characters_) return -1;
  // Counted from the end of the text, an entry covers (before, before + size].
  const qsizetype fromEnd = characters_ - offset;
  // Entries end at ever higher counts, so the first that reaches fromEnd holds the character. With
  // "ab" stored first and then "c", the text has 5 characters: offset 2 gives fromEnd 3, the older
  // entry reaches 0 + 3, and the result is row 1.
  const auto found = std::partition_point(
      entries_.begin(), entries_.end(),
      [fromEnd](const Entry& e) { return e.before + e.text.size() < fromEnd; });
  return RowOf(found - entries_.begin());
}

qsizetype EntryList::RowStart(qsizetype row) const {
  const Entry& entry = At(row);
  return characters_ - entry.before - entry.text.size();
}

bool EntryList::IsSelected(qsizetype row) const {
  const qsizetype index = IndexOf(row);
  return anchor_ >= 0 && index >= std::min(anchor_, current_) &&
         index <= std::max(anchor_, current_);
}

bool EntryList::SelectedRange(qsizetype* start, qsizetype* end) const {
  if (anchor_ < 0) return false;
  const qsizetype top = RowOf(std::max(anchor_, current_));
  const qsizetype bottom = RowOf(std::min(anchor_, current_));
  *start = RowStart(top);
  *end = RowStart(bottom) + EntryText(bottom).size();
  return true;
}

QString EntryList::SelectedText() const {
  QString text;
  if (anchor_ < 0) return text;
  for (qsizetype i = std::max(anchor_, current_); i >= std::min(anchor_, current_); --i) {
    const QString& entry = entries_[static_cast<std::size_t>(i)].text;
    if (!text.isEmpty()) text += u'\n';
    text += QStringView(entry).chopped(1);
  }
  return text;
}

bool EntryList::SelectRows(qsizetype first, qsizetype last) {
  if (first < 0 || last < 0 || first >= Count() || last >= Count()) {
    anchor_ = current_ = -1;
    return false;
  }
  // The anchor goes to the last row, so a later extension moves the first row and keeps the last.
  anchor_ = IndexOf(last);
  current_ = IndexOf(first);
  return true;
}

void EntryList::SelectAll() {
  if (entries_.empty()) return;
  anchor_ = 0;
  current_ = Count() - 1;
}

qsizetype EntryList::MoveCurrent(qsizetype row, bool extend) {
  // Needs at least one entry: an empty list would give the clamp an upper bound below its lower
  // one.
  row = std::clamp<qsizetype>(row, 0, Count() - 1);
  current_ = IndexOf(row);
  if (!extend || anchor_ < 0) anchor_ = current_;
  return row;
}

}  // namespace corvload
