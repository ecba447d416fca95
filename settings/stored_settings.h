#pragma once
// Every value the program keeps in the settings store, each with its key and its fallback in
// one place: the window, its dialogs and corvload-run read and write them here.
#include <QString>

#include "link/comm_settings.h"

namespace corvload {

class SettingsStore;

class StoredSettings {
 public:
  // Without a store (corvload-run --no-user-settings) every value is its fallback and nothing
  // is written.
  explicit StoredSettings(const SettingsStore* store) : store_(store) {}

  // The address and timeout texts as saved (the timeout is read first), else "7" and "10000".
  CommTexts Communication() const;
  // What the configuration dialog's Default button recalls: Default_Timeout and
  // Default_CorvAddr, else "10000" and "7".
  CommTexts DefaultCommunication() const;
  // Both texts or neither; false, with the reason, when the store could not be written.
  bool SaveCommunication(const CommTexts& texts, QString* error) const;

  // The interface string as saved; empty when none is.
  QString Interface() const;
  // The pause before each line of an automatic run, or kDefaultPauseMs when none is saved or the
  // saved text is not a pause.
  int PauseMs() const;
  // The interface and the pause together, or neither.
  bool SaveInterface(const QString& interface, int pauseMs, QString* error) const;

  // The folder Browse opens in: that of the file chosen last; empty when none is saved.
  QString LastFolder() const;
  bool SaveLastFolder(const QString& folder) const;

 private:
  QString Read(const QString& key, const QString& fallback) const;

  const SettingsStore* store_;
};

}  // namespace corvload
