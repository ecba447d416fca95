#pragma once
// Layout positions are kept in twips (1440 to the inch); 15 twips make a pixel.
#include <QFont>
#include <QRect>
#include <QSize>
#include <QtMath>

namespace corvload {

inline int Twips(int twips) { return qRound(twips / 15.0); }
inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}
inline QSize TwipsSize(int width, int height) { return QSize(Twips(width), Twips(height)); }

// The layout's face, "MS Sans Serif", at a given size; a substitute face stands in where it is
// missing (see the program's start-up).
inline QFont WindowFont(double points, bool bold = false) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace corvload
