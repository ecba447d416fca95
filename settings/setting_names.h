#pragma once
// Where the program's values live in the settings store, and the names of those that more than
// one part of the program reads or writes: the window, its dialogs and corvload-run must agree.
#include <QString>

namespace corvload {

inline const QString kSettingsApplication = QStringLiteral("Corvload");
inline const QString kSettingsSection = QStringLiteral("Startup_Config");
inline const QString kAddressSetting = QStringLiteral("CorvAddr");
inline const QString kTimeoutSetting = QStringLiteral("Timeout");
inline const QString kInterfaceSetting = QStringLiteral("Interface");
inline const QString kPauseSetting = QStringLiteral("Pause");

}  // namespace corvload
