#pragma once
#include <QByteArray>

#include "reports/run_report.h"

namespace corvload {

// One test suite named after the file, one test case per line ("line N: COMMAND"):
// instrument errors and missing replies are failures, a failed write is an error, and lines
// that were not sent are skipped.
QByteArray JunitReport(const RunReport& report);

}  // namespace corvload
