/*
 * Turns an interface string into a choice, and a choice back into its string and its caption. The
 * first registered backend that claims the text is the only one to parse it, and its refusal is
 * final. An unclaimed text passes a row of refusals, and what none of them catches goes to the
 * backend for other texts. The way back looks up the entry that reads the choice.
 */
#include "link/interface_choice.h"

#include <algorithm>

#include "link/backend_registry.h"

#include <QRegularExpression>
namespace corvload {

namespace {

// Why a VISA resource string, or "sim" without its "@", is no interface string, with the form
// that reaches the same thing; empty for any other text. Such a text would otherwise be taken
// for the path of a VISA library that does not exist.
QString MistakenForm(const QString& text) {
  const auto match = [&text](const char* pattern) {
    const QRegularExpression form(QString::fromLatin1(pattern),
                                  QRegularExpression::CaseInsensitiveOption);
    return form.match(text);
  };
  const QString resource = QStringLiteral("a VISA resource string, not an interface string; ");
  if (text.compare(QStringLiteral("sim"), Qt::CaseInsensitive) == 0) {
    return QStringLiteral("use @sim for the built-in simulated bus");
  }
  if (auto m = match(R"(^TCPIP\d*::([^:]+)::(gpib\d+),(\d+)(::INSTR)?$)"); m.hasMatch()) {
    return resource + "use vxi11://" + m.captured(1) + '/' + m.captured(2).toLower() +
           " and address " + m.captured(3);
  }
  if (auto m = match(R"(^TCPIP\d*::([^:]+)::(inst\d+)(::INSTR)?$)"); m.hasMatch()) {
    return resource + "use vxi11://" + m.captured(1) + '/' + m.captured(2).toLower();
  }
  if (auto m = match(R"(^TCPIP\d*::([^:]+)(::.*)?$)"); m.hasMatch()) {
    return resource + "use vxi11://" + m.captured(1) + "/gpib0 for a LAN/GPIB gateway or vxi11://" +
           m.captured(1) + "/inst0 for an LXI instrument";
  }
  if (auto m = match(R"(^GPIB(\d*)::(\d+)(::\d+)?(::INSTR)?$)"); m.hasMatch()) {
    const QString address = " and address " + m.captured(2);
    // A missing board number counts as board 0, so "GPIB::7" and "GPIB0::7::INSTR" both lead to
    // @ivi and address 7, while "GPIB1::7::INSTR" leads to linux-gpib:1 and address 7.
    const QString board = m.captured(1).isEmpty() ? QStringLiteral("0") : m.captured(1);
    return resource + (board == QStringLiteral("0")
                           ? "use @ivi (the installed VISA)" + address
                           : "use linux-gpib:" + board + address + " for that linux-gpib board");
  }
  if (auto m = match(R"(^ASRL(.*?)(::INSTR)?$)"); m.hasMatch()) {
    // The lazy group leaves "::INSTR" out of the port. A path or a COM name is repeated in the
    // advice; a bare number, as in "ASRL1::INSTR", names no device, so the advice shows a
    // placeholder.
    const QString port = m.captured(1);
    return resource + "use prologix:" +
           (port.startsWith('/') || port.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)
                ? port
                : QStringLiteral("SERIALPORT (prologix:/dev/ttyUSB0)")) +
           " for a Prologix adapter on a serial port";
  }
  return {};
}

}  // namespace

std::optional<InterfaceChoice> ParseInterfaceChoice(const QString& text, QString* error) {
  QString why;
  std::optional<InterfaceChoice> choice;
  const auto backends = RegisteredBackends();
  const auto claiming = std::find_if(backends.begin(), backends.end(),
                                     [&text](const BackendEntry* e) { return e->Claims(text); });
  if (claiming != backends.end()) {
    choice = (*claiming)->parse(text, &why);
  } else if (text.startsWith('@')) {
    why = QStringLiteral("unknown keyword; use @ivi or @sim");
  } else if (text.contains(QStringLiteral("://"))) {
    why = QStringLiteral("unknown scheme; use vxi11:// or prologix://");
  } else if (text.trimmed() != text) {
    // Tested before MistakenForm, whose anchored patterns would miss " GPIB0::7::INSTR" and let it
    // through as a library path.
    why = QStringLiteral("leading or trailing blanks");
  } else if (const QString mistaken = MistakenForm(text); !mistaken.isEmpty()) {
    why = mistaken;
  } else {
    choice = BackendForOtherText().parse(text, &why);
  }
  // `error` may be null, and it is left untouched when the text is accepted.
  if (!choice && error != nullptr) {
    *error = QStringLiteral("Interface \"%1\" cannot be used: %2").arg(text, why);
  }
  return choice;
}

QString InterfaceString(const InterfaceChoice& choice) {
  const BackendEntry* entry = BackendFor(choice);
  return entry != nullptr ? entry->format(choice) : QString();
}

QString InterfaceCaption(const InterfaceChoice& choice) {
  const BackendEntry* entry = BackendFor(choice);
  return entry != nullptr ? entry->caption(choice) : QString();
}

}  // namespace corvload
