#pragma once
// The "Error Message Reference" box shown after a failed line write: the reference table's
// message for the status, with advice for a timeout.
#include <QString>

#include "visa/status_reference.h"

namespace corvload {

class RunToolkit;

enum class RunMode { Automatic, SingleStep };

// The text of the reference box for a status, or an empty text when the table has no row.
QString StatusReferenceText(ViStatus status, RunMode mode);

// Beeps, then shows the "Error Message Reference" box when the status has a row.
void ShowStatusReference(RunToolkit& toolkit, ViStatus status, RunMode mode);

}  // namespace corvload
