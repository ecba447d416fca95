#pragma once
// A box as the line of text that corvload-run prints and both programs' reports keep.
#include <QString>

#include "visa/failure_cause.h"

namespace corvload {

// A box as one message: "Corvload: <title>: <text>", further lines of the text indented.
QString BoxMessage(const QString& text, const QString& title);
// The lines a failure's cause adds under its box's message: "  cause: ...", "  hint: ...".
QString CauseLines(const FailureCause& failure);

}  // namespace corvload
