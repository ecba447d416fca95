/*
 * GoogleTest finds these overloads by argument-dependent lookup, so they stand in the global
 * namespace like the Qt types. The others hand each text to the QByteArray one, which quotes it
 * and makes CR, LF and null visible.
 */
#pragma once
// Readable failure messages for Qt texts in GoogleTest.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '"';
  for (char c : bytes) {
    if (c == '\r') {
      *os << "\\r";
    } else if (c == '\n') {
      *os << "\\n";
    } else if (c == '\0') {
      *os << "\\0";
    } else {
      *os << c;
    }
  }
  *os << '"';
}
// Non-ASCII characters are printed as their UTF-8 bytes.
inline void PrintTo(const QString& text, std::ostream* os) { PrintTo(text.toUtf8(), os); }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << "{\n";
  for (const QString& s : list) {
    *os << "  ";
    PrintTo(s, os);
    *os << '\n';
  }
  *os << '}';
}
inline void PrintTo(const QList<QByteArray>& list, std::ostream* os) {
  *os << "{ ";
  for (const QByteArray& b : list) {
    PrintTo(b, os);
    *os << ' ';
  }
  *os << '}';
}
