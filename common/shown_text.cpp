/*
 * Each function makes one pass over its input, dropping, replacing or escaping characters, with
 * the header's predicates telling which are controls.
 */
#include "common/shown_text.h"

namespace corvload {

QString WithoutControls(QStringView text, KeptControls kept) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    if (IsShown(c.unicode(), kept)) shown += c;
  }
  return shown;
}

QByteArray WithoutControls(QByteArrayView bytes, KeptControls kept) {
  QByteArray shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    if (IsShownByte(c, kept)) shown += c;
  }
  return shown;
}

// Replaces one for one, so length and positions stay the same.
QString ControlsMarked(QString text, QChar mark) {
  for (QChar& c : text) {
    if (IsControl(c.unicode())) c = mark;
  }
  return text;
}

QByteArray Escaped(QByteArrayView bytes, EscapeStyle style) {
  const bool cString = style == EscapeStyle::CString;
  const char* const hex = cString ? "0123456789abcdef" : "0123456789ABCDEF";
  QByteArray shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    // Unsigned first: where char is signed, a byte above 0x7F would be negative and index outside
    // the digits.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t' && !cString) {
      shown += "\\t";
    } else if (cString && (c == '"' || c == '\\')) {
      shown += '\\';
      shown += c;
    } else if (IsControl(u) || (cString && u > 0x7F)) {
      // A tab in a C string also lands here: 0x09 splits into 0 and 9, giving \x09.
      shown += "\\x";
      shown += hex[u >> 4];
      shown += hex[u & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace corvload
