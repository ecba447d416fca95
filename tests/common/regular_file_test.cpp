/*
 * Checks that ReadRegularFile gives either the whole content of an ordinary file or no value and a
 * reason. The files are made in a temporary directory, next to device files that a Unix-like
 * system provides.
 */
#include "common/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/qt_printers.h"

namespace corvload {
namespace {

TEST(RegularFile, ReadsWholeFilesUpToTheLimit) {
  QTemporaryDir dir;
  // The length is given because a plain string would end at the NUL.
  const QByteArray content("ab\0\r\ncd", 7);
  const QString path = dir.filePath("f");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  const struct {
    qint64 limit;
    // The limit is inclusive: 7 bytes pass a limit of 7, and a limit of 6 refuses the file instead
    // of cutting it.
    std::optional<QByteArray> bytes;
  } cases[] = {{7, content}, {100, content}, {6, std::nullopt}, {0, std::nullopt}};
  for (const auto& c : cases) {
    QString error;
    EXPECT_EQ(ReadRegularFile(path, &error, c.limit), c.bytes) << c.limit;
    EXPECT_EQ(error.isEmpty(), c.bytes.has_value()) << c.limit;
  }
  const QString empty = dir.filePath("empty");
  QFile(empty).open(QIODevice::WriteOnly);
  // An empty file gives an empty value, not a missing one, and the error pointer may be null.
  EXPECT_EQ(ReadRegularFile(empty, nullptr, 0), QByteArray());
}

TEST(RegularFile, RefusesWhatIsNotARegularFile) {
  QTemporaryDir dir;
  const QString pipe = dir.filePath("pipe");
  // Nothing writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const struct {
    QString path;
    const char* reason;
  } cases[] = {
      {pipe, "a named pipe, not a regular file"},    {"/dev/zero", "a device, not a regular file"},
      {"/dev/null", "a device, not a regular file"}, {dir.path(), "a directory, not a file"},
      {dir.filePath("none"), "not found"},           {"", "no file name"}};
  for (const auto& c : cases) {
    QString error;
    EXPECT_EQ(ReadRegularFile(c.path, &error), std::nullopt) << c.path.toStdString();
    EXPECT_EQ(error, c.reason) << c.path.toStdString();
  }
}

}  // namespace
}  // namespace corvload
