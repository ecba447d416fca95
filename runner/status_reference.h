#pragma once
// The program's own explanation of VISA error statuses, shown after a failed line write.
#include <QString>
#include <array>

#include "link/status_hex.h"
#include "link/visa.h"

namespace corvload {

class RunToolkit;

enum class RunMode { Automatic, SingleStep };

struct StatusReferenceRow {
  const char* code;     // eight uppercase hexadecimal digits
  const char* name;     // the VISA standard's name of the status
  const char* message;  // UTF-8, blanks kept
};

extern const std::array<StatusReferenceRow, 78> StatusReferenceTable;

// The row whose code equals the status, or nullptr.
const StatusReferenceRow* FindStatusReference(ViStatus status);

// The text of the reference box for a status, or an empty text when the table has no row.
QString StatusReferenceText(ViStatus status, RunMode mode);

// Beeps, then shows the "Error Message Reference" box when the status has a row.
void ShowStatusReference(RunToolkit& toolkit, ViStatus status, RunMode mode);

}  // namespace corvload
