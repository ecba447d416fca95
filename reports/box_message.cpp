#include "reports/box_message.h"

#include <QRegularExpression>
#include <QStringList>

#include "common/shown_text.h"
#include "runner/failure_text.h"

namespace corvload {

namespace {

// A box shows CR LF (and a lone LF or CR) as a new line; other control characters show as
// nothing.
QStringList ShownLines(const QString& text) {
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines;
  for (const QString& raw : text.split(lineBreak)) {
    const QString line = WithoutControls(raw, KeptControls::TabAndDelete).trimmed();
    if (!line.isEmpty()) lines << line;
  }
  return lines;
}

}  // namespace

QString BoxMessage(const QString& text, const QString& title) {
  QString message = QStringLiteral("Corvload: ") + ShownLines(title).join(' ') + ": ";
  const QStringList lines = ShownLines(text);
  message += lines.isEmpty() ? QString() : lines.constFirst();
  for (qsizetype i = 1; i < lines.size(); ++i) message += "\n  " + lines[i];
  return message;
}

QString CauseLines(const FailureCause& failure) {
  QString lines;
  const QString cause = ShownLines(CauseSummary(failure)).join(' ');
  if (!cause.isEmpty()) lines += "\n  cause: " + cause;
  const QString hint = ShownLines(failure.interface.hint).join(' ');
  if (!hint.isEmpty()) lines += "\n  hint: " + hint;
  return lines;
}

}  // namespace corvload
