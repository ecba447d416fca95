#pragma once
// The one place where a failure's cause is put into words, for the window's boxes, the lines
// corvload-run prints and the Interface dialog's Identify.
#include <QString>

#include "visa/failure_cause.h"

namespace corvload {

// "BFFF0011 VI_ERROR_RSRC_NFOUND: <description>"; the name is left out when unknown, and the
// program's own reference text stands in for a description the library did not give.
QString StatusWords(ViStatus status, const QString& description);

// One line: the cause below VISA when known, else the status in words.
QString CauseSummary(const FailureCause& failure);

// The box's details, one item a line: what was being done, the resource, the interface, the
// status, the cause, and the hint last.
QString CauseDetails(const FailureCause& failure);

}  // namespace corvload
