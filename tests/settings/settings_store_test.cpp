#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace corvload {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  QString Read(const char* key, const char* fallback) {
    return store.ReadSetting("Corvload", "Startup_Config", key, fallback);
  }
  QTemporaryDir dir;
  SettingsStore store = SettingsStore::InFolder(dir.path());
};

TEST_F(SettingsStoreTest, AbsentKeysGiveTheFallbackAndStoredTextsComeBackUnchanged) {
  EXPECT_EQ(Read("Timeout", "10000"), "10000");
  EXPECT_EQ(Read("CorvAddr", "7"), "7");
  for (const QString& text : {QString("abc"), QString(""), QString("99"), QString(" 1,2 "),
                              QString("a=b;c"), QString::fromUtf8("\u00e9t\u00e9")}) {
    ASSERT_TRUE(store.WriteSetting("Corvload", "Startup_Config", "CorvAddr", text));
    EXPECT_EQ(Read("CorvAddr", "7"), text);
  }
  EXPECT_EQ(Read("Timeout", "10000"), "10000");
}

TEST_F(SettingsStoreTest, ValuesPlacedFromOutsideAreRead) {
  QFile ini(dir.filePath("Corvload.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Startup_Config]\nDefault_Timeout=2500\nTimeout=\nDefault_CorvAddr=4,5\n");
  ini.close();
  EXPECT_EQ(Read("Default_Timeout", "10000"), "2500");
  EXPECT_EQ(Read("Timeout", "10000"), "");
  EXPECT_EQ(Read("Default_CorvAddr", "7"), "4,5");
}

TEST_F(SettingsStoreTest, AStoreThatCannotBeWrittenSaysSo) {
  // A folder where the file should be cannot be written, whoever runs the test.
  ASSERT_TRUE(QDir(dir.path()).mkdir("Corvload.ini"));
  QString error;
  EXPECT_FALSE(store.WriteSetting("Corvload", "Startup_Config", "Timeout", "1", &error));
  EXPECT_TRUE(error.contains("Corvload.ini")) << error.toStdString();
}

}  // namespace
}  // namespace corvload
