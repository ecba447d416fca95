#include "settings/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <cstdio>
#include <optional>

namespace corvload {

namespace {

bool Fail(QString* error, const QString& reason) {
  if (error != nullptr) *error = reason;
  return false;
}

QString CannotWrite(const QString& where, const QString& why) {
  return "The settings store " + where + " cannot be written (" + why + ").";
}

QString NotReadable(const QString& where) {
  return "The settings store " + where + " is not in a readable format.";
}

// An INI file is rewritten whole, as QSettings itself does it: QSettings writes the new text
// into a scratch copy of the file, and that text then replaces the file in one rename. The file
// therefore changes completely or not at all, and QSettings never holds unsaved values for it.
bool WriteIniFile(const QString& path, const QString& section,
                  const QList<QPair<QString, QString>>& values, QString* error) {
  const QFileInfo before(path);
  QByteArray old;
  if (before.exists()) {
    QFile file(path);
    if (!before.isFile()) return Fail(error, CannotWrite(path, "not a file"));
    if (!file.open(QIODevice::ReadOnly)) return Fail(error, CannotWrite(path, file.errorString()));
    old = file.readAll();
    if (file.error() != QFileDevice::NoError) {
      return Fail(error, CannotWrite(path, file.errorString()));
    }
  }
  // Qt reads a file that begins with a UTF-8 byte-order mark correctly, but reports it as
  // malformed; without the mark it is the same text. The saved file has no mark.
  if (old.startsWith("\xEF\xBB\xBF")) old.remove(0, 3);

  if (!QDir().mkpath(before.absolutePath())) {
    return Fail(error, CannotWrite(path, "no folder for it"));
  }
  // The scratch copy lives beside the file, as the rename that follows needs anyway: the
  // settings are never copied to a shared temporary folder, and it is removed when done.
  QTemporaryFile scratch(before.absoluteFilePath() + QStringLiteral(".XXXXXX"));
  if (!scratch.open() || scratch.write(old) != old.size() || !scratch.flush()) {
    return Fail(error, CannotWrite(path, scratch.errorString()));
  }
  const QString scratchPath = scratch.fileName();
  {
    QSettings ini(scratchPath, QSettings::IniFormat);
    // A file that QSettings cannot read as a whole is left as it is rather than rewritten with
    // only what could be read of it.
    ini.allKeys();
    if (ini.status() != QSettings::NoError) return Fail(error, NotReadable(path));
    for (const auto& [key, text] : values) ini.setValue(section + '/' + key, text);
    ini.sync();
    if (ini.status() != QSettings::NoError) {
      return Fail(error, CannotWrite(path, "no working copy"));
    }
  }
  QFile copy(scratchPath);
  if (!copy.open(QIODevice::ReadOnly)) return Fail(error, CannotWrite(path, copy.errorString()));
  const QByteArray text = copy.readAll();

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    return Fail(error, CannotWrite(path, file.errorString()));
  }
  return true;
}

// Elsewhere (the registry) each value is written on its own; when one fails, those already
// written are put back as they were.
bool WriteNative(QSettings& settings, const QString& section,
                 const QList<QPair<QString, QString>>& values, QString* error) {
  const auto failed = [&settings] {
    return "The settings store " + settings.fileName() + " cannot be written.";
  };
  if (settings.status() != QSettings::NoError) return Fail(error, failed());
  QList<QPair<QString, std::optional<QVariant>>> previous;
  for (const auto& [key, text] : values) {
    const QString path = section + '/' + key;
    previous.append(
        {path, settings.contains(path) ? std::optional(settings.value(path)) : std::nullopt});
    settings.setValue(path, text);
  }
  settings.sync();
  if (settings.status() == QSettings::NoError) return true;
  for (const auto& [path, value] : previous) {
    if (value) {
      settings.setValue(path, *value);
    } else {
      settings.remove(path);
    }
  }
  settings.sync();
  return Fail(error, failed());
}

// Reading a named pipe, a device or a folder in place of the settings file would hang or fail
// the start: only a regular file (or none) is read, and otherwise the program goes on with its
// built-in values after a warning.
bool RegularOrAbsent(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || info.isFile()) return true;
  // Said once: the store is opened for every value read.
  static QStringList warned;
  if (warned.contains(path)) return false;
  warned << path;
  std::fprintf(stderr,
               "Corvload: the settings file %s is not a regular file; the built-in values are "
               "used.\n",
               qPrintable(QDir::toNativeSeparators(path)));
  return false;
}

}  // namespace

SettingsStore::SettingsStore(Opener opener) : open_(std::move(opener)) {}

SettingsStore SettingsStore::ForCurrentUser() {
  return SettingsStore([](const QString& application) {
#ifdef Q_OS_WIN
    // Where operators and administrators already keep these values.
    return std::make_unique<QSettings>(
        R"(HKEY_CURRENT_USER\Software\VB and VBA Program Settings\)" + application,
        QSettings::NativeFormat);
#else
    // Where QSettings keeps a user's INI file of the application.
    if (!RegularOrAbsent(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         '/' + application + '/' + application + ".ini")) {
      return std::unique_ptr<QSettings>();
    }
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, application,
                                       application);
#endif
  });
}

SettingsStore SettingsStore::InFolder(const QString& folder) {
  return SettingsStore([folder](const QString& application) {
    const QString path = QDir(folder).filePath(application + ".ini");
    if (!RegularOrAbsent(path)) return std::unique_ptr<QSettings>();
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
  });
}

QString SettingsStore::ReadSetting(const QString& application, const QString& section,
                                   const QString& key, const QString& fallback) const {
  const std::unique_ptr<QSettings> settings = open_(application);
  const QString path = section + '/' + key;
  if (!settings || !settings->contains(path)) return fallback;
  const QVariant value = settings->value(path);
  // An INI value written by hand with commas in it comes back as a list; it is still one text.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(',');
  return value.toString();
}

bool SettingsStore::WriteSettings(const QString& application, const QString& section,
                                  const QList<QPair<QString, QString>>& values,
                                  QString* error) const {
  const std::unique_ptr<QSettings> settings = open_(application);
  if (!settings) {
    // Both INI stores name the file after the application.
    return Fail(error, CannotWrite(application + ".ini", "not a regular file"));
  }
  if (settings->format() == QSettings::IniFormat) {
    return WriteIniFile(settings->fileName(), section, values, error);
  }
  return WriteNative(*settings, section, values, error);
}

bool SettingsStore::WriteSetting(const QString& application, const QString& section,
                                 const QString& key, const QString& text, QString* error) const {
  return WriteSettings(application, section, {{key, text}}, error);
}

}  // namespace corvload
