/*
 * Maps typed values to text keys in one section of the settings store and back. Reads all pass
 * through one helper that supplies the fallback, both when there is no store and when a key is
 * missing. Values that belong together are saved in a single store call, which writes all of them
 * or none.
 */
#include "settings/stored_settings.h"

#include "settings/pause_setting.h"
#include "settings/settings_store.h"

namespace corvload {

namespace {
// The store's file and section, and the key of each value; the file keeps these spellings.
const QString kSettingsApplication = QStringLiteral("Corvload");
const QString kSettingsSection = QStringLiteral("Startup_Config");
const QString kAddressSetting = QStringLiteral("CorvAddr");
const QString kTimeoutSetting = QStringLiteral("Timeout");
const QString kInterfaceSetting = QStringLiteral("Interface");
const QString kPauseSetting = QStringLiteral("Pause");
const QString kDefaultTimeoutSetting = QStringLiteral("Default_Timeout");
const QString kDefaultAddressSetting = QStringLiteral("Default_CorvAddr");
const QString kLastFolderSetting = QStringLiteral("LastFolder");
}  // namespace

QString StoredSettings::Read(const QString& key, const QString& fallback) const {
  return store_ ? store_->ReadSetting(kSettingsApplication, kSettingsSection, key, fallback)
                : fallback;
}

CommTexts StoredSettings::Communication() const {
  CommTexts texts;
  // The member's initial value from CommTexts is passed as the fallback, so a missing key leaves
  // the text as it was constructed.
  texts.timeout = Read(kTimeoutSetting, texts.timeout);
  texts.address = Read(kAddressSetting, texts.address);
  return texts;
}

CommTexts StoredSettings::DefaultCommunication() const {
  CommTexts texts;
  texts.timeout = Read(kDefaultTimeoutSetting, texts.timeout);
  texts.address = Read(kDefaultAddressSetting, texts.address);
  return texts;
}

bool StoredSettings::SaveCommunication(const CommTexts& texts, QString* error) const {
  // Without a store the result is false and error is left untouched, so a caller can't count on a
  // reason being there.
  if (!store_) return false;
  return store_->WriteSettings(kSettingsApplication, kSettingsSection,
                               {{kTimeoutSetting, texts.timeout}, {kAddressSetting, texts.address}},
                               error);
}

QString StoredSettings::Interface() const { return Read(kInterfaceSetting, QString()); }

int StoredSettings::PauseMs() const {
  // There are two fallbacks: a missing key reads as "50" and parses to 50, while a saved text such
  // as "20000" (above 10000) or "-5" parses to nothing and value_or gives 50.
  return PauseFromText(Read(kPauseSetting, QString::number(kDefaultPauseMs)))
      .value_or(kDefaultPauseMs);
}

bool StoredSettings::SaveInterface(const QString& interface, int pauseMs, QString* error) const {
  if (!store_) return false;
  return store_->WriteSettings(
      kSettingsApplication, kSettingsSection,
      {{kInterfaceSetting, interface}, {kPauseSetting, QString::number(pauseMs)}}, error);
}

QString StoredSettings::LastFolder() const { return Read(kLastFolderSetting, QString()); }

bool StoredSettings::SaveLastFolder(const QString& folder) const {
  return store_ &&
         store_->WriteSetting(kSettingsApplication, kSettingsSection, kLastFolderSetting, folder);
}

}  // namespace corvload
