#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "settings/pause_setting.h"
#include "settings/stored_settings.h"
#include "support/qt_printers.h"

#include <sys/stat.h>

namespace corvload {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  QString Read(const char* key, const char* fallback) {
    return store.ReadSetting("Corvload", "Startup_Config", key, fallback);
  }
  bool Save(SettingsStore& to, const QString& application, const QString& timeout,
            const QString& address, QString* error = nullptr) {
    return to.WriteSettings(application, "Startup_Config",
                            {{"Timeout", timeout}, {"CorvAddr", address}}, error);
  }
  static void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  static QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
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

TEST_F(SettingsStoreTest, ASaveWritesEveryKeyAndKeepsTheOthers) {
  const QString ini = dir.filePath("Corvload.ini");
  // Written by a Windows editor: a byte-order mark and CR LF line ends.
  Put(ini,
      "\xEF\xBB\xBF[Startup_Config]\r\nTimeout=10000\r\nCorvAddr=7\r\nDefault_Timeout=2500\r\n");
  EXPECT_EQ(Read("Timeout", ""), "10000");
  QString error;
  ASSERT_TRUE(Save(store, "Corvload", "20000", "abc", &error)) << error.toStdString();
  EXPECT_EQ(Read("Timeout", ""), "20000");
  EXPECT_EQ(Read("CorvAddr", ""), "abc");
  EXPECT_EQ(Read("Default_Timeout", ""), "2500");
  // Saves that follow each other at once, with texts of the same length, are all read back.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(Save(store, "Corvload", QString::number(20000 + i), "abc"));
    ASSERT_EQ(Read("Timeout", ""), QString::number(20000 + i));
  }
  // What is saved is a file that QSettings reads without complaint.
  QSettings check(ini, QSettings::IniFormat);
  EXPECT_EQ(check.value("Startup_Config/CorvAddr").toString(), "abc");
  EXPECT_EQ(check.status(), QSettings::NoError);
}

TEST_F(SettingsStoreTest, AFailedSaveLeavesTheStoreByteForByte) {
  // A file name so long that no working copy fits beside it: QSaveFile cannot write it,
  // whoever runs the test.
  const QString longName(251, 'c');
  ASSERT_TRUE(QDir(dir.path()).mkdir("blocked"));
  const QString notAFolder = dir.filePath("blocked/file");
  Put(notAFolder, "a file where the folder should be");
  const QByteArray good = "[Startup_Config]\nTimeout=1\nCorvAddr=2\n";
  const struct {
    const char* name;
    QString folder;
    QString application;
    QString watched;  // the file that must not change
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"unreadable text", dir.path(), "Corvload", dir.filePath("Corvload.ini"),
       "[Startup_Config\nTimeout=1\nCorvAddr=2\n", "is not in a readable format"},
      {"unreadable text after a mark", dir.path(), "Corvload", dir.filePath("Corvload.ini"),
       "\xEF\xBB\xBF[Startup_Config\r\nTimeout=1\r\n", "is not in a readable format"},
      {"no working copy beside the file", dir.path(), longName, dir.filePath(longName + ".ini"),
       good, "cannot be written"},
      {"a file in place of the folder", notAFolder, "Corvload", notAFolder,
       "a file where the folder should be", "cannot be written"},
  };
  for (const auto& c : cases) {
    Put(c.watched, c.bytes);
    SettingsStore at = SettingsStore::InFolder(c.folder);
    const QString before = at.ReadSetting(c.application, "Startup_Config", "Timeout", "-");
    QString error;
    EXPECT_FALSE(Save(at, c.application, "2500", "9", &error)) << c.name;
    EXPECT_TRUE(error.contains(c.reason)) << c.name << ": " << error.toStdString();
    EXPECT_EQ(Bytes(c.watched), c.bytes) << c.name;
    EXPECT_EQ(at.ReadSetting(c.application, "Startup_Config", "Timeout", "-"), before) << c.name;
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2)
      << "no working copy is left behind";
}

TEST_F(SettingsStoreTest, AStoreThatCannotBeWrittenSaysSo) {
  // A folder where the file should be cannot be written, whoever runs the test.
  ASSERT_TRUE(QDir(dir.path()).mkdir("Corvload.ini"));
  QString error;
  EXPECT_FALSE(store.WriteSetting("Corvload", "Startup_Config", "Timeout", "1", &error));
  EXPECT_TRUE(error.contains("Corvload.ini")) << error.toStdString();
}

// A named pipe in place of the settings file would hold the start until something wrote to it.
TEST_F(SettingsStoreTest, ASettingsFileThatIsNotARegularFileIsNeverOpened) {
  const QString pipe = dir.filePath("Corvload.ini");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  EXPECT_EQ(Read("Timeout", "10000"), "10000");
  EXPECT_EQ(StoredSettings(&store).PauseMs(), kDefaultPauseMs);
  QString error;
  EXPECT_FALSE(Save(store, "Corvload", "2500", "9", &error));
  EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
  EXPECT_FALSE(QFileInfo(pipe).isFile()) << "the pipe is left as it is";

  // A folder in its place is read the same way.
  ASSERT_TRUE(QDir(dir.path()).mkdir("Other.ini"));
  EXPECT_EQ(store.ReadSetting("Other", "Startup_Config", "Timeout", "x"), "x");
}

// The scratch copy of a save is made beside the settings file and removed: a save that is
// killed never leaves the settings in a shared temporary folder. With no usable temporary folder
// at all, the save still works.
TEST_F(SettingsStoreTest, ASaveNeedsNoTemporaryFolderAndLeavesNothingBeside) {
  const QByteArray before = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(dir.filePath("no/such/folder")));
  const bool paused = store.WriteSetting("Corvload", "Startup_Config", "Pause", "0");
  const bool saved = Save(store, "Corvload", "2500", "9");
  qputenv("TMPDIR", before);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(saved);
  EXPECT_EQ(QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{"Corvload.ini"});
  EXPECT_EQ(Read("Timeout", "-"), "2500");
  EXPECT_EQ(Read("Pause", "-"), "0");
}

TEST(PauseSettingTest, WholeMillisecondsFrom0To10000) {
  const struct {
    const char* text;
    std::optional<int> pause;
  } cases[] = {{"0", 0},
               {"50", 50},
               {" 10000 ", 10000},
               {"10001", std::nullopt},
               {"-1", std::nullopt},
               {"+5", std::nullopt},
               {"1.5", std::nullopt},
               {"1e3", std::nullopt},
               {"", std::nullopt},
               {"0x10", std::nullopt},
               {"000050", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(PauseFromText(c.text), c.pause) << c.text;

  QTemporaryDir dir;
  SettingsStore store = SettingsStore::InFolder(dir.path());
  EXPECT_EQ(StoredSettings(&store).PauseMs(), 50);
  for (const auto& [stored, used] :
       {std::pair{"0", 0}, {"250", 250}, {"fast", 50}, {"99999", 50}}) {
    store.WriteSetting("Corvload", "Startup_Config", "Pause", stored);
    EXPECT_EQ(StoredSettings(&store).PauseMs(), used) << stored;
  }
}

}  // namespace
}  // namespace corvload

namespace corvload {
namespace {

// The keys and fallbacks of StoredSettings, seen from the file: what another program (or an
// older version) wrote under each key is what the facade reads, and what it saves lands under
// the same keys.
class StoredSettingsTest : public ::testing::Test {
 protected:
  QString Raw(const char* key) {
    QSettings ini(dir.filePath("Corvload.ini"), QSettings::IniFormat);
    return ini.value(QString("Startup_Config/") + key, "<absent>").toString();
  }
  void PutRaw(const char* key, const QString& value) {
    QSettings ini(dir.filePath("Corvload.ini"), QSettings::IniFormat);
    ini.setValue(QString("Startup_Config/") + key, value);
  }

  QTemporaryDir dir;
  SettingsStore store = SettingsStore::InFolder(dir.path());
  StoredSettings settings{&store};
};

TEST_F(StoredSettingsTest, AnEmptyStoreGivesEveryFallback) {
  const StoredSettings none(nullptr);
  const StoredSettings* const both[] = {&settings, &none};
  for (const StoredSettings* s : both) {
    EXPECT_EQ(s->Communication().address, "7");
    EXPECT_EQ(s->Communication().timeout, "10000");
    EXPECT_EQ(s->DefaultCommunication().address, "7");
    EXPECT_EQ(s->DefaultCommunication().timeout, "10000");
    EXPECT_EQ(s->Interface(), "");
    EXPECT_EQ(s->PauseMs(), kDefaultPauseMs);
    EXPECT_EQ(s->LastFolder(), "");
  }
  // Without a store nothing is written, and nothing pretends it was.
  EXPECT_FALSE(none.SaveCommunication({"3", "500"}, nullptr));
  EXPECT_FALSE(none.SaveLastFolder("/tmp"));
}

TEST_F(StoredSettingsTest, EachValueIsReadFromItsKey) {
  PutRaw("CorvAddr", "12");
  PutRaw("Timeout", "");
  PutRaw("Default_CorvAddr", "4");
  PutRaw("Default_Timeout", "2500");
  PutRaw("Interface", "@sim");
  PutRaw("Pause", "120");
  PutRaw("LastFolder", "/data/scripts");
  EXPECT_EQ(settings.Communication().address, "12");
  EXPECT_EQ(settings.Communication().timeout, "");  // stored empty: not the fallback
  EXPECT_EQ(settings.DefaultCommunication().address, "4");
  EXPECT_EQ(settings.DefaultCommunication().timeout, "2500");
  EXPECT_EQ(settings.Interface(), "@sim");
  EXPECT_EQ(settings.PauseMs(), 120);
  EXPECT_EQ(settings.LastFolder(), "/data/scripts");
  PutRaw("Pause", "-5");
  EXPECT_EQ(settings.PauseMs(), kDefaultPauseMs);
}

TEST_F(StoredSettingsTest, EachSaveLandsUnderItsKeys) {
  QString error;
  ASSERT_TRUE(settings.SaveCommunication({" 9 ", "abc"}, &error)) << error.toStdString();
  ASSERT_TRUE(settings.SaveInterface("@prologix-tcp:10.0.0.5", 0, &error)) << error.toStdString();
  ASSERT_TRUE(settings.SaveLastFolder("/home/op"));
  EXPECT_EQ(Raw("CorvAddr"), " 9 ");
  EXPECT_EQ(Raw("Timeout"), "abc");
  EXPECT_EQ(Raw("Interface"), "@prologix-tcp:10.0.0.5");
  EXPECT_EQ(Raw("Pause"), "0");
  EXPECT_EQ(Raw("LastFolder"), "/home/op");
  EXPECT_EQ(Raw("Default_CorvAddr"), "<absent>");
}

}  // namespace
}  // namespace corvload
