#pragma once
// The program's own explanation of VISA statuses: the reference table the error box quotes and
// the short description every board gives through viStatusDesc.
#include <QByteArray>
#include <array>

#include "visa/status_hex.h"
#include "visa/visa.h"

namespace corvload {

struct StatusReferenceRow {
  const char* code;     // eight uppercase hexadecimal digits
  const char* name;     // the VISA standard's name of the status
  const char* message;  // UTF-8, blanks kept
};

extern const std::array<StatusReferenceRow, 78> StatusReferenceTable;

// The row whose code equals the status, or nullptr.
const StatusReferenceRow* FindStatusReference(ViStatus status);

// The description of a status: the table's message, or a fixed text for the few success and
// warning codes and for any status it does not know.
QByteArray DescribeStatus(ViStatus status);
// viStatusDesc's answer: the description, cut to fit a VI_FIND_BUFLEN buffer.
ViStatus CopyStatusDescription(ViStatus status, char* desc);

}  // namespace corvload
