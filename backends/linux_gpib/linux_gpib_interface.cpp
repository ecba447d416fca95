/*
 * Turns the text "linux-gpib:N" into an interface choice and back, and makes the backend for it.
 * The functions are reached through the kLinuxGpibEntry table at the end; Parse fills in the board
 * index that the others read.
 */
#include "backends/linux_gpib/linux_gpib_interface.h"

#include <QRegularExpression>

#include "backends/linux_gpib/linux_gpib_visa.h"

namespace corvload {

namespace {

constexpr char kPrefix[] = "linux-gpib:";
const QString kScheme = QString::fromLatin1(kPrefix);

std::optional<InterfaceChoice> Parse(const QString& text, QString* why) {
  const QString rest = text.mid(kScheme.size());
  static const QRegularExpression digits(QStringLiteral("^\\d{1,2}$"));
  const int board = rest.toInt();
  // toInt gives 0 for text that is no number, so without the pattern an empty index would mean
  // board 0. "16" fits the pattern but fails the range.
  if (!digits.match(rest).hasMatch() || board > 15) {
    *why = QStringLiteral("expected linux-gpib:N with a board index N from 0 to 15");
    return std::nullopt;
  }
  InterfaceChoice choice;
  choice.backend = QLatin1String(kLinuxGpibEntry.id);
  choice.board = board;
  return choice;
}

QString Format(const InterfaceChoice& choice) { return kScheme + QString::number(choice.board); }

QString Caption(const InterfaceChoice& choice) {
  return QStringLiteral("linux-gpib board ") + QString::number(choice.board);
}

VisaBackend Make(const InterfaceChoice& choice) {
  auto visa = std::make_unique<LinuxGpibVisa>(choice.board);
  // Read before the move below leaves visa empty.
  const QString description = visa->Description();
  return {std::move(visa), false, description, Caption(choice), {}};
}

}  // namespace

const BackendEntry kLinuxGpibEntry{"linux-gpib", kPrefix, nullptr, Parse, Format, Caption, Make};

}  // namespace corvload
