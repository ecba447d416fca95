#include "visa/gpib_resource.h"

#include <QRegularExpression>
#include <QString>

namespace corvload {

ViStatus ParseGpibInstrument(const char* rsrcName, int* address) {
  // Anchored at both ends: "$" alone would also take a name followed by a line feed.
  static const QRegularExpression gpib(
      QRegularExpression::anchoredPattern(QStringLiteral(R"(GPIB(\d*)::(\d+)::INSTR)")),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = gpib.match(QString::fromLatin1(rsrcName));
  if (!m.hasMatch()) return VI_ERROR_INV_RSRC_NAME;
  // Numbers are compared as digits, not converted first: a conversion that overflows gives 0,
  // and "GPIB0::99999999999::INSTR" would open address 0.
  QStringView board = m.capturedView(1);
  while (!board.isEmpty() && board.front() == u'0') board = board.sliced(1);
  if (!board.isEmpty()) return VI_ERROR_RSRC_NFOUND;
  QStringView digits = m.capturedView(2);
  while (digits.size() > 1 && digits.front() == u'0') digits = digits.sliced(1);
  if (digits.size() > 2 || digits.toInt() > 30) return VI_ERROR_INV_RSRC_NAME;
  *address = digits.toInt();
  return VI_SUCCESS;
}

QByteArray GpibResourceName(const QByteArray& address) { return "GPIB0::" + address + "::INSTR"; }

QByteArray GpibResourceName(int address) { return GpibResourceName(QByteArray::number(address)); }

}  // namespace corvload
