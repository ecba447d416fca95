/*
 * Searches the loader's message for the system's English missing-file wording; a message worded
 * otherwise is returned unchanged.
 */
#include "common/library_loading.h"

namespace corvload {

QString WhyNotLoaded(const QLibrary& library) {
  const QString said = library.errorString();
  return said.contains(QStringLiteral("No such file or directory")) ? QStringLiteral("not found")
                                                                    : said;
}

}  // namespace corvload
