/*
 * Builds the wording of a failure from its status and cause record. CauseSummary settles for the
 * first thing known, in the order cause, status, action, while CauseDetails lists what it has;
 * both word a status through StatusWords, so it reads alike in either.
 */
#include "runner/failure_text.h"

#include <QStringList>

#include "visa/status_hex.h"
#include "visa/status_reference.h"

namespace corvload {

QString StatusWords(ViStatus status, const QString& description) {
  QString words = StatusHex8(status);
  QString said = description.trimmed();
  if (const StatusReferenceRow* row = FindStatusReference(status)) {
    words += ' ' + QString::fromLatin1(row->name);
    if (said.isEmpty()) said = QString::fromUtf8(row->message).trimmed();
  }
  // A description that merely repeats the hex code adds nothing and is left out.
  if (!said.isEmpty() && said != StatusHex8(status)) words += ": " + said;
  return words;
}

QString CauseSummary(const FailureCause& failure) {
  if (!failure.cause.isEmpty()) return failure.cause;
  if (failure.status) return StatusWords(*failure.status, failure.statusDescription);
  return failure.action;
}

QString CauseDetails(const FailureCause& failure) {
  QStringList lines;
  if (!failure.action.isEmpty()) lines << "While " + failure.action + '.';
  if (!failure.resource.isEmpty()) lines << "Resource: " + failure.resource;
  const InterfaceDetails& interface = failure.interface;
  // An empty interface text stands for the installed VISA, but is named only when a description is
  // there; with neither, the line is left out.
  if (!interface.text.isEmpty() || !interface.description.isEmpty()) {
    QString named = interface.text.isEmpty() ? QStringLiteral("installed VISA") : interface.text;
    if (!interface.description.isEmpty() && interface.description != interface.text) {
      named += " (" + interface.description + ')';
    }
    lines << "Interface: " + named;
  }
  if (failure.status) {
    lines << "VISA status: " + StatusWords(*failure.status, failure.statusDescription);
  }
  if (!failure.cause.isEmpty()) lines << "Cause: " + failure.cause;
  if (!interface.hint.isEmpty()) lines << interface.hint;
  return lines.join('\n');
}

}  // namespace corvload
