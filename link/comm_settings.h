#pragma once
// The two communication texts as the operator left them; turned into numbers only when a
// session is opened.
#include <QString>

namespace corvload {

class CommSettings {
 public:
  virtual ~CommSettings() = default;
  virtual QString AddressText() = 0;
  virtual QString TimeoutText() = 0;
};

// The built-in texts, for callers that have no dialog.
class BuiltInCommSettings : public CommSettings {
 public:
  QString AddressText() override { return QStringLiteral("7"); }
  QString TimeoutText() override { return QStringLiteral("10000"); }
};

}  // namespace corvload
