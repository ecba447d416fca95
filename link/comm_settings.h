#pragma once
// The two communication texts as the operator left them; turned into numbers only when a
// session is opened.
#include <QString>

namespace corvload {

struct CommTexts {
  QString address = QStringLiteral("7");
  QString timeout = QStringLiteral("10000");
};

}  // namespace corvload
