#pragma once
// Where a service reports each call it serves, when the operator asked for it (--log).
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <functional>

#include "common/shown_text.h"

namespace corvload::sim {

using CallLog = std::function<void(const QString&)>;

// Bytes as a quoted C-style string, short enough for one log line.
inline QString Quoted(const QByteArray& bytes, qsizetype longest = 80) {
  const QByteArrayView shown = QByteArrayView(bytes).first(std::min(bytes.size(), longest));
  return '"' + QString::fromLatin1(Escaped(shown, EscapeStyle::CString)) +
         (bytes.size() > longest ? QStringLiteral("...\"") : QStringLiteral("\""));
}

}  // namespace corvload::sim
