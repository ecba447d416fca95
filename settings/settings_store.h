#pragma once
// The per-user store of text settings, addressed by application, section and key.
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class QSettings;

namespace corvload {

class SettingsStore {
 public:
  // Opens the settings file or registry location of one application; nothing when it cannot be
  // read (a settings file that is not a regular file): then every value is its fallback.
  using Opener = std::function<std::unique_ptr<QSettings>(const QString& application)>;

  explicit SettingsStore(Opener opener);
  // The current user's store: on Windows the classic per-user application settings in the
  // registry, elsewhere Qt's per-user INI file of the application.
  static SettingsStore ForCurrentUser();
  // A store kept in INI files inside a folder, one per application (used by tests).
  static SettingsStore InFolder(const QString& folder);

  // The stored text when the key exists, also when it is empty; otherwise the fallback.
  QString ReadSetting(const QString& application, const QString& section, const QString& key,
                      const QString& fallback) const;
  // Writes every key of `values` into one section, or none of them: false, with the reason,
  // when they could not all be written, and then the store holds what it held before. (The
  // object holds no values, only where they are kept: writing leaves it as it is.)
  bool WriteSettings(const QString& application, const QString& section,
                     const QList<QPair<QString, QString>>& values, QString* error = nullptr) const;
  bool WriteSetting(const QString& application, const QString& section, const QString& key,
                    const QString& text, QString* error = nullptr) const;

 private:
  Opener open_;
};

}  // namespace corvload
