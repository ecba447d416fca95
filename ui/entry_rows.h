#pragma once
// How an entry pane paints a row: its entry cut to the row's width with an ellipsis, laid out
// only from a short prefix of its text, so that an entry of megabytes costs no more than one of
// a line. Printable ASCII, what instrument commands are made of, is placed from a table of the
// font's glyphs without shaping; any other text is shaped.
#include <QGlyphRun>
#include <QPointF>
#include <QStaticText>
#include <QString>
#include <QStringView>
#include <memory>

class QFont;
class QPainter;

namespace corvload {

class EntryRows {
 public:
  // A row as painted, kept with its entry until the width or the font changes.
  struct Row {
    QString text;        // what it reads, the ellipsis included
    QGlyphRun glyphs;    // printable ASCII, placed from the table
    QStaticText layout;  // any other text, shaped
    int width = -1;
    int generation = -1;
  };

  EntryRows();
  ~EntryRows();

  // Every row is cut again from the next Cut on: the font or the style changed.
  void FontChanged() { ++generation_; }
  // The entry (its line break at the end) cut to `width` in `font`, from `row` when it is still
  // good.
  const Row& Cut(Row& row, QStringView entry, int width, const QFont& font);
  static void Paint(QPainter& painter, QPointF topLeft, const Row& row);

 private:
  struct GlyphTable;

  const GlyphTable& Glyphs(const QFont& font);
  // Places a prefix of printable ASCII from the glyph table; false for any other text.
  bool PlacePlainText(QStringView head, bool cut, int width, const QFont& font, Row& row);

  int generation_ = 0;  // bumped when the font changes
  std::unique_ptr<GlyphTable> glyphs_;
};

}  // namespace corvload
