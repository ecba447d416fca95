#include "runner/script_reader.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <optional>

#include "common/regular_file.h"
#include "runner/run_state.h"

namespace corvload {

namespace {

// The text after a UTF-16 byte-order mark, in UTF-8. A second mark right after the first one
// is text and stays; bytes that are not UTF-16 become replacement characters.
QByteArray Utf16ToUtf8(QByteArrayView afterMark, QStringConverter::Encoding encoding) {
  QStringDecoder decode(
      encoding, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
  const QString text = decode(afterMark);
  return text.toUtf8();
}

// Where the next `byte` at or after `from` is, or the end of `bytes`.
qsizetype NextOrEnd(const QByteArray& bytes, char byte, qsizetype from) {
  const qsizetype at = bytes.indexOf(byte, from);
  return at < 0 ? bytes.size() : at;
}

// Text files hold no NUL byte. Many NUL bytes at every other place are UTF-16 saved without its
// mark, which would otherwise be sent as NULs between the letters.
QString NotTextProblem(const QByteArray& bytes) {
  const qsizetype firstNul = bytes.indexOf('\0');
  if (firstNul < 0) return {};
  std::array<qsizetype, 2> nulsAt{0, 0};
  for (qsizetype i = firstNul; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') ++nulsAt[static_cast<std::size_t>(i % 2)];
  }
  if (std::max(nulsAt[0], nulsAt[1]) * 4 >= bytes.size()) {
    return QStringLiteral("not text: UTF-16 without a byte-order mark");
  }
  // Its line, counted as the lines are split: CR LF, a lone CR and a lone LF each end one.
  const QByteArrayView before = QByteArrayView(bytes).first(firstNul);
  const qsizetype line = 1 + before.count('\n') + before.count('\r') - before.count("\r\n");
  return "not text: a NUL byte in line " + QString::number(line);
}

}  // namespace

ScriptText ReadScriptFile(const QString& path, const std::function<bool()>& afterEachLine) {
  ScriptText script;
  std::optional<QByteArray> file = ReadRegularFile(path, &script.problem);
  if (!file) return script;

  QByteArray bytes = std::move(*file);
  qsizetype pos = 0;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    pos = 3;
  } else if (bytes.startsWith("\xFF\xFE")) {
    bytes = Utf16ToUtf8(QByteArrayView(bytes).sliced(2), QStringConverter::Utf16LE);
  } else if (bytes.startsWith("\xFE\xFF")) {
    bytes = Utf16ToUtf8(QByteArrayView(bytes).sliced(2), QStringConverter::Utf16BE);
  }
  script.problem = NotTextProblem(bytes);
  if (!script.problem.isEmpty()) return script;

  // Where each line starts and how long it is. The next CR and the next LF are each searched
  // for once and kept until the lines pass them, so the bytes are scanned once in all.
  struct Span {
    qsizetype start;
    qsizetype length;
  };
  QList<Span> spans;
  const qsizetype end = bytes.size();
  qsizetype nextCr = -1;
  qsizetype nextLf = -1;
  // Past the limit the lines are only counted, so that the operator learns how many there are.
  qsizetype uncounted = 0;
  while (pos < end) {
    if (nextCr < pos) nextCr = NextOrEnd(bytes, '\r', pos);
    if (nextLf < pos) nextLf = NextOrEnd(bytes, '\n', pos);
    const qsizetype lineEnd = std::min(nextCr, nextLf);
    if (spans.size() < kMaxScriptLines) {
      spans.append({pos, lineEnd - pos});
    } else {
      ++uncounted;
    }
    pos = lineEnd;
    if (pos < end) pos += bytes[pos] == '\r' && pos + 1 < end && bytes[pos + 1] == '\n' ? 2 : 1;
  }
  if (uncounted > 0) {
    script.status = ScriptReadStatus::TooManyLines;
    script.problem = QStringLiteral("more than %1 lines (%2 lines)")
                         .arg(kMaxScriptLines)
                         .arg(spans.size() + uncounted);
    return script;
  }

  if (spans.isEmpty()) {
    script.problem = QStringLiteral("no lines to send");
    return script;
  }

  // The longest line is cut out of the file's own bytes, in place, after the others are copied:
  // a file that is mostly one long line is never copied.
  const auto longest = std::max_element(spans.cbegin(), spans.cend(),
                                        [](Span a, Span b) { return a.length < b.length; });
  script.lines.resize(spans.size());
  for (auto span = spans.cbegin(); span != spans.cend(); ++span) {
    if (span != longest) script.lines[span - spans.cbegin()] = bytes.mid(span->start, span->length);
    if (afterEachLine && !afterEachLine()) {
      script.status = ScriptReadStatus::Interrupted;
      return script;
    }
  }
  if (longest != spans.cend()) {
    bytes.truncate(longest->start + longest->length);
    bytes.remove(0, longest->start);
    script.lines[longest - spans.cbegin()] = std::move(bytes);
  }
  script.status = ScriptReadStatus::Read;
  return script;
}

}  // namespace corvload
