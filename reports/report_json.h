#pragma once
#include <QByteArray>

#include "reports/run_report.h"

namespace corvload {

// One JSON object: file, resource, interface, visa, started, finished, pending_errors, lines
// (number, command, status, errors, ms, and answer for an answered query line), verdict,
// exit_code and messages.
QByteArray JsonReport(const RunReport& report);

// An answer as a text: UTF-8 (see DecodedText), without the NULs, the line end and the blanks
// that the reply buffer leaves after it.
QString AnswerText(const QByteArray& bytes);
// A query line's answer as a text: UTF-8 (see DecodedText), without its line end.
QString QueryAnswerText(const QByteArray& bytes);

}  // namespace corvload
