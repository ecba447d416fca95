#pragma once
// Where a service reports each call it serves, when the operator asked for it (--log).
#include <QByteArray>
#include <QString>
#include <functional>

namespace corvload::sim {

using CallLog = std::function<void(const QString&)>;

// Bytes as a quoted C-style string, short enough for one log line.
inline QString Quoted(const QByteArray& bytes, qsizetype longest = 80) {
  QString text = QStringLiteral("\"");
  for (qsizetype i = 0; i < bytes.size() && i < longest; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') {
      text += QStringLiteral("\\n");
    } else if (c == '\r') {
      text += QStringLiteral("\\r");
    } else if (c == '"' || c == '\\') {
      text += '\\' + QChar(c);
    } else if (c < 0x20 || c >= 0x7F) {
      text += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    } else {
      text += QChar(c);
    }
  }
  if (bytes.size() > longest) text += QStringLiteral("...");
  return text + '"';
}

}  // namespace corvload::sim
