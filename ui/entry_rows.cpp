/*
 * Cuts an entry to a row's width and keeps the result in the caller's Row, so that painting again
 * needs no new layout. Cut first tries PlacePlainText, which adds up advances from the glyph
 * table, and falls back to a shaped QStaticText when that refuses. Exactly one of the two forms is
 * meant to hold the row, and Paint chooses by whether the glyph run is empty. The generation
 * counter ties it together: FontChanged raises it, which outdates the table and all the rows cut
 * before.
 */
#include "ui/entry_rows.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <array>

#include "common/shown_text.h"

namespace corvload {

namespace {

constexpr QChar kEllipsis(0x2026);

}  // namespace

// Glyphs and advances of printable ASCII in the pane's font, so that most rows are placed by
// table lookups instead of being shaped: a row costs little, even with cold caches.
struct EntryRows::GlyphTable {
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

const EntryRows::GlyphTable& EntryRows::Glyphs(const QFont& font) {
  if (!glyphs_) glyphs_ = std::make_unique<GlyphTable>();
  // The font itself is not compared, so a new font takes effect only after FontChanged. A table
  // that turned out unusable is kept too, and the font is not probed again for every row.
  if (glyphs_->generation == generation_) return *glyphs_;
  GlyphTable& table = *glyphs_;
  table = GlyphTable();
  table.generation = generation_;
  table.font = QRawFont::fromFont(font);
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
  // Glyph positions lie on the baseline; the ascent lowers them so that Paint can be given the top
  // of the row.
  table.ascent = QFontMetrics(font).ascent();
  table.usable = true;
  return table;
}

// `cut` comes in true when the entry goes on past `head`, and turns true when the width runs out.
// The row is written only after the loop, so a refusal leaves it as it was.
bool EntryRows::PlacePlainText(QStringView head, bool cut, int width, const QFont& font, Row& row) {
  const GlyphTable& table = Glyphs(font);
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
    // Glyphs are given back until the ellipsis fits. With a width of 50, advances of 8 and an
    // ellipsis of 10, six glyphs reach 48; one is dropped, and 40 + 10 just fits. In a row
    // narrower than the ellipsis, the ellipsis stands alone.
    while (!positions.isEmpty() && x + table.ellipsisWidth > width) {
      x = positions.last().x();
      positions.removeLast();
      indexes.removeLast();
    }
  }
  // One glyph stands for one character, so the count gives the text kept, as long as the ellipsis
  // is not yet among the glyphs.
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
  // An empty entry has no glyphs, and Paint then draws the layout: an old one left here would
  // show.
  row.layout = QStaticText();
  return true;
}

// The row is cut from a prefix a little longer than the widest text that can fit.
const EntryRows::Row& EntryRows::Cut(Row& row, QStringView entry, int width, const QFont& font) {
  // The text is not compared: an entry whose text changes needs a fresh Row, whose generation of
  // -1 never matches.
  if (row.width == width && row.generation == generation_) return row;
  row.width = width;
  row.generation = generation_;
  const QFontMetrics metrics(font);
  const qsizetype length = entry.size() - 1;  // without its line break
  // For a width of 400 and an average character of 8, this is 16 + 800 / 8 = 116 characters.
  const qsizetype limit = 16 + 2 * qsizetype{width} / std::max(1, metrics.averageCharWidth());
  const QStringView head = entry.left(std::min(length, limit));
  if (PlacePlainText(head, length > limit, width, font, row)) return row;

  row.glyphs = QGlyphRun();
  row.layout.setTextFormat(Qt::PlainText);
  if (length > limit) {
    // The added ellipsis marks the missing rest even when the whole prefix is narrow enough to
    // fit.
    row.layout.setText(metrics.elidedText(head.toString() + kEllipsis, Qt::ElideRight, width));
    row.layout.prepare(QTransform(), font);
  } else {
    // Most entries fit: laid out once, and cut only when they do not.
    row.layout.setText(head.toString());
    row.layout.prepare(QTransform(), font);
    if (row.layout.size().width() > width) {
      row.layout.setText(metrics.elidedText(row.layout.text(), Qt::ElideRight, width));
      row.layout.prepare(QTransform(), font);
    }
  }
  row.text = row.layout.text();
  return row;
}

// Defined here, where GlyphTable is complete, as the unique_ptr needs it to delete the table.
EntryRows::EntryRows() = default;
EntryRows::~EntryRows() = default;

void EntryRows::Paint(QPainter& painter, QPointF topLeft, const Row& row) {
  if (row.glyphs.isEmpty()) {
    painter.drawStaticText(topLeft, row.layout);
  } else {
    painter.drawGlyphRun(topLeft, row.glyphs);
  }
}

}  // namespace corvload
