#pragma once
#include <QByteArray>

#include "reports/run_report.h"

namespace corvload {

// One record per failure, as the window's error pane shows it ("Line #: 3 Error: ..."), then
// one line with the verdict.
QByteArray TextReport(const RunReport& report);

}  // namespace corvload
