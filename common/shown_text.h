#pragma once
// Which characters an output shows. A control character is one of C0 (below U+0020) or DEL
// (U+007F), wherever it comes from: a reply, a file, a VISA library's text. Every pane, box,
// report and log decides with this one rule; they differ only in the few controls they keep
// and in what takes the place of the others.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace corvload {

constexpr bool IsControl(char16_t c) { return c < 0x20 || c == 0x7F; }

// Printable ASCII, space to tilde: what instrument commands are made of.
constexpr char16_t kFirstPrintableAscii = 0x20;
constexpr char16_t kLastPrintableAscii = 0x7E;
constexpr bool IsPrintableAscii(char16_t c) {
  return c >= kFirstPrintableAscii && c <= kLastPrintableAscii;
}

// The controls an output keeps; every other one shows as nothing.
enum class KeptControls {
  // Panes, the text report and the run's records: one line each, a tab kept as written.
  Tab,
  // Message boxes: the tab, and DEL, which a box draws as nothing anyway. Line breaks are
  // taken apart into lines before, so none is left to keep.
  TabAndDelete,
  // XML 1.0 text (the JUnit report): the tab, LF, CR and DEL, the controls XML allows; the
  // non-characters U+FFFE and U+FFFF, which it does not, go too.
  Xml,
};

constexpr bool IsShown(char16_t c, KeptControls kept) {
  switch (kept) {
    case KeptControls::Tab:
      return !IsControl(c) || c == '\t';
    case KeptControls::TabAndDelete:
      return c >= 0x20 || c == '\t';
    case KeptControls::Xml:
      return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == '\t' || c == '\n' || c == '\r';
  }
  return false;
}
// A byte of UTF-8 text: bytes above DEL belong to characters beyond ASCII and are kept.
constexpr bool IsShownByte(char c, KeptControls kept) {
  return IsShown(static_cast<unsigned char>(c), kept);
}

QString WithoutControls(QStringView text, KeptControls kept);
QByteArray WithoutControls(QByteArrayView bytes, KeptControls kept);

// The text with each control character as `mark`: an answer shown on one line of a label,
// where a gap would hide that something was there.
QString ControlsMarked(QString text, QChar mark = QLatin1Char('?'));

// Bytes written so that every one can be read back from a line of text.
enum class EscapeStyle {
  // The run's failing-line records: LF, CR and tab as \n, \r, \t, other controls as \xHH;
  // bytes beyond ASCII stay, as they are shown as UTF-8.
  Record,
  // The simulator's call log, a C string's contents: LF and CR as \n and \r, '"' and '\' with a
  // backslash, every other byte outside printable ASCII as \xhh, so that a line stays ASCII.
  CString,
};
QByteArray Escaped(QByteArrayView bytes, EscapeStyle style);

}  // namespace corvload
