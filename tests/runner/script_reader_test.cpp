#include "runner/script_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>

#include "common/regular_file.h"
#include "runner/run_boxes.h"
#include "runner/run_state.h"
#include "support/qt_printers.h"

namespace corvload {
namespace {

using Lines = QList<QByteArray>;

QByteArray Utf16(const QString& text, QStringConverter::Encoding encoding) {
  QStringEncoder encode(encoding, QStringConverter::Flag::WriteBom);
  return encode(text);
}

class ScriptReaderTest : public ::testing::Test {
 protected:
  QString Write(const QByteArray& bytes, const QString& name = "script.txt") {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
  }
  static ScriptText Read(const QString& path) { return ReadScriptFile(path, nullptr); }
  QString NamedPipe() {
    const QString pipe = dir.filePath("pipe");
    EXPECT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    return pipe;
  }
  // A file just over the limit, sparse: its size is set, nothing is written.
  QString FileOverTheLimit() {
    const QString huge = dir.filePath("huge.txt");
    QFile file(huge);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(kMaxReadableFileSize + 1));
    return huge;
  }

  QTemporaryDir dir;
};

TEST_F(ScriptReaderTest, FilesAndTheirExactLines) {
  const QString greek = QString::fromUtf8("FREQ 5\xce\xbc\r\n\xc3\xa9t\xc3\xa9\n\r*RST");
  const Lines greekLines{"FREQ 5\xce\xbc", "\xc3\xa9t\xc3\xa9", "", "*RST"};
  const struct {
    const char* name;
    QByteArray bytes;
    Lines lines;
  } cases[] = {
      {"LF", "*RST\n*CLS\nFREQ 5", {"*RST", "*CLS", "FREQ 5"}},
      {"CR", "*RST\r*CLS\rFREQ 5", {"*RST", "*CLS", "FREQ 5"}},
      {"CR LF", "*RST\r\n*CLS\r\nFREQ 5", {"*RST", "*CLS", "FREQ 5"}},
      {"mixed", "a\r\nb\nc\rd\n\re", {"a", "b", "c", "d", "", "e"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"empty lines in the middle are kept", "a\r\n\r\n\n\rb", {"a", "", "", "", "b"}},
      {"a line end at the very end opens no line", "a\r\nb\r\n", {"a", "b"}},
      {"a lone CR at the very end", "a\r", {"a"}},
      {"only a line end", "\n", {""}},
      {"blanks, tabs and other bytes are kept",
       QByteArray(" a\tb \x01\xff\x7fz ", 10),
       {QByteArray(" a\tb \x01\xff\x7fz ", 10)}},
      {"UTF-8 mark is dropped", "\xEF\xBB\xBF*RST\r\n*CLS", {"*RST", "*CLS"}},
      {"a UTF-8 mark later is text",
       "a\n\xEF\xBB\xBF"
       "b",
       {"a",
        "\xEF\xBB\xBF"
        "b"}},
      {"UTF-16LE", Utf16(greek, QStringConverter::Utf16LE), greekLines},
      {"UTF-16BE", Utf16(greek, QStringConverter::Utf16BE), greekLines},
  };
  for (const auto& c : cases) {
    const ScriptText script = Read(Write(c.bytes));
    EXPECT_EQ(script.status, ScriptReadStatus::Read) << c.name;
    EXPECT_EQ(script.lines, c.lines) << c.name;
  }
}

// Nothing to send, or bytes that may mix an old and a new version of the file: refused, with why.
TEST_F(ScriptReaderTest, FilesWithoutLinesAndFilesThatChangeWhileReadAreUnreadable) {
  for (const QByteArray& empty :
       {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE")}) {
    const ScriptText script = Read(Write(empty));
    EXPECT_EQ(script.status, ScriptReadStatus::Unreadable) << empty.toHex().constData();
    EXPECT_EQ(script.problem, "no lines to send");
    EXPECT_TRUE(script.lines.isEmpty());
  }
#ifdef Q_OS_LINUX
  // A regular file whose size, as the system tells it, is not what reading it gives: 0 bytes
  // stated, the process's status read.
  const ScriptText changing = Read(QStringLiteral("/proc/self/status"));
  EXPECT_EQ(changing.status, ScriptReadStatus::Unreadable);
  EXPECT_EQ(changing.problem, "changed while it was read");
#endif
}

TEST_F(ScriptReaderTest, MoreThanTheLineLimitIsRefused) {
  for (const char* end : {"\n", "\r\n"}) {
    QByteArray bytes;
    for (int i = 1; i <= kMaxScriptLines; ++i) bytes += "L" + QByteArray::number(i) + end;
    const ScriptText full = Read(Write(bytes));
    ASSERT_EQ(full.status, ScriptReadStatus::Read) << end;
    ASSERT_EQ(full.lines.size(), kMaxScriptLines);
    EXPECT_EQ(full.lines.last(), "L" + QByteArray::number(kMaxScriptLines));

    // One line more is one too many, even an empty one.
    EXPECT_EQ(Read(Write(bytes + "x")).status, ScriptReadStatus::TooManyLines) << end;
    EXPECT_EQ(Read(Write(bytes + end)).status, ScriptReadStatus::TooManyLines) << end;
  }
}

TEST_F(ScriptReaderTest, TheCallbackRunsAfterEachLineAndCanStopTheReading) {
  const QString path = Write("a\nb\nc\n");
  int calls = 0;
  ScriptText script = ReadScriptFile(path, [&] { return ++calls < 2; });
  EXPECT_EQ(script.status, ScriptReadStatus::Interrupted);
  EXPECT_EQ(calls, 2);

  calls = 0;
  script = ReadScriptFile(path, [&] {
    ++calls;
    return true;
  });
  EXPECT_EQ(script.status, ScriptReadStatus::Read);
  EXPECT_EQ(calls, 3);
  // No line, no call.
  EXPECT_EQ(ReadScriptFile(Write(""), [] { return false; }).status, ScriptReadStatus::Unreadable);
}

TEST_F(ScriptReaderTest, OnlyRegularFilesWithinTheLimitAreRead) {
  const QString pipe = NamedPipe();
  const QString huge = FileOverTheLimit();
  const QString atLimitLink = dir.filePath("link.txt");
  ASSERT_TRUE(QFile::link(Write("*RST\n"), atLimitLink));

  const struct {
    const char* name;
    QString path;
  } unreadable[] = {
      {"named pipe without a writer", pipe},
      {"device", "/dev/zero"},
      {"folder", dir.path()},
      {"missing file", dir.filePath("missing.txt")},
      {"no name", ""},
      {"over the limit", huge},
  };
  for (const auto& c : unreadable) {
    // A pipe without a writer would block here for good; the test's own timeout catches that.
    const ScriptText script = Read(c.path);
    EXPECT_EQ(script.status, ScriptReadStatus::Unreadable) << c.name;
    EXPECT_TRUE(script.lines.isEmpty()) << c.name;
  }
  // A link to a regular file is read.
  EXPECT_EQ(Read(atLimitLink).lines, Lines{"*RST"});
}

// Every file that is refused is refused with its cause, which the unreadable-file box gives
// with the file's full path.
TEST_F(ScriptReaderTest, ARefusedFileSaysWhy) {
  const QString pipe = NamedPipe();
  const QString huge = FileOverTheLimit();
  QByteArray manyLines;
  for (int i = 0; i < 512; ++i) manyLines += "*CLS\r\n";
  const QByteArray wide = QByteArray("*\0R\0S\0T\0\r\0\n\0*\0C\0L\0S\0", 20);
  const struct {
    const char* name;
    QString path;
    ScriptReadStatus status;
    QString problem;
  } cases[] = {
      {"missing", dir.filePath("missing.txt"), ScriptReadStatus::Unreadable, "not found"},
      {"directory", dir.path(), ScriptReadStatus::Unreadable, "a directory, not a file"},
      {"named pipe", pipe, ScriptReadStatus::Unreadable, "a named pipe, not a regular file"},
      {"device", "/dev/zero", ScriptReadStatus::Unreadable, "a device, not a regular file"},
      {"512 lines", Write(manyLines, "many.txt"), ScriptReadStatus::TooManyLines,
       "more than 511 lines (512 lines)"},
      {"512 lines and a last one without its end", Write(manyLines + "*RST", "more.txt"),
       ScriptReadStatus::TooManyLines, "more than 511 lines (513 lines)"},
      {"64 MiB and a byte", huge, ScriptReadStatus::Unreadable,
       "larger than 64 MiB (67108865 bytes)"},
      {"NUL byte", Write(QByteArray("*RST\r\n*CLS\rFREQ\0 5\n", 19), "nul.txt"),
       ScriptReadStatus::Unreadable, "not text: a NUL byte in line 3"},
      {"UTF-16 without its mark", Write(wide, "wide.txt"), ScriptReadStatus::Unreadable,
       "not text: UTF-16 without a byte-order mark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptText script = Read(c.path);
    EXPECT_EQ(script.status, c.status);
    EXPECT_EQ(script.problem, c.problem);
    EXPECT_TRUE(script.lines.isEmpty());
    EXPECT_EQ(UnreadableFileCause(c.path, script.problem).cause,
              QFileInfo(c.path).absoluteFilePath() + ": " + c.problem);
  }
  // The same file with its UTF-16 mark is text.
  EXPECT_EQ(Read(Write("\xFF\xFE" + wide, "marked.txt")).lines, Lines({"*RST", "*CLS"}));
}

// How fast a 50 MB line is read is the benchmark's to measure; here, that it comes out whole
// wherever it stands.
TEST_F(ScriptReaderTest, LongLinesComeOutWhole) {
  constexpr qsizetype kSize = 50 * 1000 * 1000;
  const QByteArray big(kSize, 'A');
  const QByteArray lfLines = QByteArray("L\n").repeated(kMaxScriptLines - 1);
  const QByteArray crLines = QByteArray("L\r").repeated(kMaxScriptLines - 1);
  const struct {
    const char* name;
    QByteArray bytes;
    qsizetype bigLine;
  } cases[] = {
      {"one line", big, 0},
      {"after a UTF-8 mark, with LF", "\xEF\xBB\xBF" + big + "\n", 0},
      // A reader that looks for the next CR and the next LF afresh at every line would scan the
      // long line once per line before it; one that cuts lines from the front of what is left
      // would copy it once per line.
      {"after many LF lines", lfLines + big, kMaxScriptLines - 1},
      {"after many CR lines", crLines + big + "\r\n", kMaxScriptLines - 1},
  };
  for (const auto& c : cases) {
    const QString path = Write(c.bytes);
    const ScriptText script = Read(path);
    ASSERT_EQ(script.status, ScriptReadStatus::Read) << c.name;
    EXPECT_EQ(script.lines.size(), c.bigLine + 1) << c.name;
    EXPECT_TRUE(script.lines.value(c.bigLine) == big) << c.name;
  }
}

}  // namespace
}  // namespace corvload
