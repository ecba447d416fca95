#include "settings/settings_store.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

namespace corvload {

SettingsStore::SettingsStore(Opener opener) : open_(std::move(opener)) {}

SettingsStore SettingsStore::ForCurrentUser() {
  return SettingsStore([](const QString& application) {
#ifdef Q_OS_WIN
    // Where operators and administrators already keep these values.
    return std::make_unique<QSettings>(
        R"(HKEY_CURRENT_USER\Software\VB and VBA Program Settings\)" + application,
        QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, application,
                                       application);
#endif
  });
}

SettingsStore SettingsStore::InFolder(const QString& folder) {
  return SettingsStore([folder](const QString& application) {
    return std::make_unique<QSettings>(QDir(folder).filePath(application + ".ini"),
                                       QSettings::IniFormat);
  });
}

QString SettingsStore::ReadSetting(const QString& application, const QString& section,
                                   const QString& key, const QString& fallback) const {
  const std::unique_ptr<QSettings> settings = open_(application);
  const QString path = section + '/' + key;
  if (!settings->contains(path)) return fallback;
  const QVariant value = settings->value(path);
  // An INI value written by hand with commas in it comes back as a list; it is still one text.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(',');
  return value.toString();
}

bool SettingsStore::WriteSetting(const QString& application, const QString& section,
                                 const QString& key, const QString& text, QString* error) {
  const std::unique_ptr<QSettings> settings = open_(application);
  settings->setValue(section + '/' + key, text);
  settings->sync();
  if (settings->status() == QSettings::NoError) return true;
  if (error != nullptr) {
    *error = settings->status() == QSettings::AccessError
                 ? "The settings store " + settings->fileName() + " cannot be written."
                 : "The settings store " + settings->fileName() + " is not in a readable format.";
  }
  return false;
}

}  // namespace corvload
