#pragma once
#include <QByteArray>
#include <QString>

namespace corvload {

// The number a text begins with: blanks, tabs and line feeds skipped anywhere, optional sign,
// digits with a period as decimal point, optional exponent (E or D, either case). 0 when no
// digit was read.
double ParseLeadingNumber(const QByteArray& text);
double ParseLeadingNumber(const QString& text);

}  // namespace corvload
