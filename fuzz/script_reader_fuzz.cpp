// The configuration-file reader against a line splitter that walks the bytes one at a time.
#include <QStringDecoder>

#include "fuzz/fuzz_support.h"
#include "runner/run_state.h"
#include "runner/script_reader.h"

namespace {

using corvload::fuzz::Require;

// The text whose lines are split: a UTF-8 mark dropped, UTF-16 after its mark turned into UTF-8.
QByteArray Text(const QByteArray& file) {
  auto fromUtf16 = [&](QStringConverter::Encoding encoding) {
    QStringDecoder decode(
        encoding, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return QString(decode(QByteArrayView(file).sliced(2))).toUtf8();
  };
  if (file.startsWith("\xEF\xBB\xBF")) return file.mid(3);
  if (file.startsWith("\xFF\xFE")) return fromUtf16(QStringConverter::Utf16LE);
  if (file.startsWith("\xFE\xFF")) return fromUtf16(QStringConverter::Utf16BE);
  return file;
}

// CR, CR LF and LF each end a line; what follows the last line end is a line when not empty.
QList<QByteArray> SplitOneByteAtATime(const QByteArray& text) {
  QList<QByteArray> lines;
  QByteArray line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    lines << line;
    line.clear();
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray file = corvload::fuzz::Bytes(data, size);
  int calls = 0;
  const corvload::ScriptText script =
      corvload::ReadScriptFile(corvload::fuzz::ScratchFile(file), [&] {
        ++calls;
        return true;
      });
  const QByteArray text = Text(file);
  // Text holds no NUL byte: such a file is refused whatever else it holds.
  if (text.contains('\0')) {
    Require(script.status == corvload::ScriptReadStatus::Unreadable &&
                script.problem.startsWith(QLatin1String("not text: ")),
            "a file with a NUL byte is not text");
    return 0;
  }
  const QList<QByteArray> expected = SplitOneByteAtATime(text);
  if (expected.size() > corvload::kMaxScriptLines) {
    Require(script.status == corvload::ScriptReadStatus::TooManyLines,
            "a file of too many lines is TooManyLines");
    return 0;
  }
  if (expected.isEmpty()) {
    Require(script.status == corvload::ScriptReadStatus::Unreadable &&
                script.problem == QLatin1String("no lines to send"),
            "a file without a line is refused");
    return 0;
  }
  Require(script.status == corvload::ScriptReadStatus::Read, "the file is read");
  Require(script.lines == expected, "the lines are those the byte-wise splitter finds");
  Require(calls == script.lines.size(), "the callback runs once per line");
  return 0;
}
