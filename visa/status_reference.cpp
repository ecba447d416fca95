/*
 * Finds words for a status: fixed texts for success and two other codes, then the reference table,
 * then a general phrase, so that there is a description for any value.
 */
#include "visa/status_reference.h"

#include <cstring>

namespace corvload {

const StatusReferenceRow* FindStatusReference(ViStatus status) {
  // Rows are matched as text, so a table code must be uppercase hexadecimal without prefix or
  // leading zeros.
  const QByteArray hex = StatusHexText(status).toLatin1();
  for (const StatusReferenceRow& row : StatusReferenceTable) {
    if (std::strcmp(row.code, hex.constData()) == 0) return &row;
  }
  return nullptr;
}

QByteArray DescribeStatus(ViStatus status) {
  if (status == VI_SUCCESS) return "Operation completed successfully.";
  if (status == VI_SUCCESS_MAX_CNT) {
    return "The number of bytes read is equal to the input count.";
  }
  if (status == VI_WARN_NULL_OBJECT) return "The specified object reference is uninitialized.";
  if (const StatusReferenceRow* row = FindStatusReference(status)) {
    QByteArray text = QByteArray(row->message).trimmed();
    if (text.endsWith(" =")) text.chop(2);
    return text;
  }
  return "Unknown status value.";
}

ViStatus CopyStatusDescription(ViStatus status, char* desc) {
  // Cut to leave room for the terminating zero, which the + 1 below copies too; `desc` must have
  // room for VI_FIND_BUFLEN bytes.
  const QByteArray text = DescribeStatus(status).left(VI_FIND_BUFLEN - 1);
  std::memcpy(desc, text.constData(), static_cast<std::size_t>(text.size()) + 1);
  return VI_SUCCESS;
}

}  // namespace corvload
