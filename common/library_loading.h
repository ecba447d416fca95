#pragma once
// Libraries loaded at run time (a VISA library, libgpib): why one did not load.
#include <QLibrary>
#include <QString>

namespace corvload {

// Why a library did not load, in a few words: "not found" when there is no such file, else what
// the loader said.
QString WhyNotLoaded(const QLibrary& library);

}  // namespace corvload
