#pragma once
// An entry pane as a screen reader sees it: one read-only text, the rows being its lines, with
// the pane's selection and current row as the text's selection and cursor.
class QAccessibleInterface;
class QObject;
class QString;

namespace corvload {

// The accessibility factory for entry panes (nothing for other objects); the pane installs it.
QAccessibleInterface* AccessibleEntryPane(const QString& className, QObject* object);

}  // namespace corvload
