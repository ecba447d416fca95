#pragma once
// What every way of reaching board GPIB0 declares beside its code, so that the interface string,
// the window's caption and the backend itself come from one list (link/backend_registry.cpp):
// the form of its interface strings, how to read and write them, what the operator reads about
// it, and how to make its Visa.
#include <QString>
#include <memory>
#include <optional>

#include "visa/visa.h"

namespace corvload {

// One interface string, read: which backend reads and makes it, and its fields. Each backend
// uses the fields it needs and leaves the others empty.
struct InterfaceChoice {
  // The id of the backend's entry ("visa", "sim", "vxi11", "prologix", "linux-gpib").
  QString backend;
  // A library path, a bus description file or a serial device.
  QString path;
  QString host;
  // 0: none given (found through the port mapper for VXI-11).
  quint16 port = 0;
  // The VXI-11 interface or device name ("gpib0", "inst0").
  QString deviceName;
  int board = 0;

  bool operator==(const InterfaceChoice&) const = default;
};

struct VisaBackend {
  std::unique_ptr<Visa> visa;
  bool simulated = false;
  // What was loaded, or why it could not be; for the operator and the log on standard error.
  QString description;
  // What board GPIB0 is, for the window's caption; empty for a VISA library.
  QString caption;
  // Why the chosen interface cannot be used at all; empty when it can. The backend then fails
  // to open the resource manager.
  QString error;
};

struct BackendEntry {
  // What InterfaceChoice::backend holds for this backend.
  const char* id;
  // The start of its interface strings, in any case ("vxi11:"), or nullptr.
  const char* prefix;
  // Whether `text` is in this backend's form; nullptr: whether it starts with `prefix`.
  bool (*claims)(const QString& text);
  // The choice, or nothing with the reason in `why`.
  std::optional<InterfaceChoice> (*parse)(const QString& text, QString* why);
  // The interface string again, in its usual spelling.
  QString (*format)(const InterfaceChoice& choice);
  // What the operator reads in the window's caption; empty for a VISA library.
  QString (*caption)(const InterfaceChoice& choice);
  VisaBackend (*make)(const InterfaceChoice& choice);

  // A text one backend claims is read by it alone: refused when it breaks the form, never
  // taken for anything else.
  bool Claims(const QString& text) const {
    return claims != nullptr ? claims(text)
                             : text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
  }
  bool Reads(const InterfaceChoice& choice) const { return choice.backend == QLatin1String(id); }
};

// A backend whose every session fails to open, as with a VISA library that is missing; `why`
// is its description, error and cause.
VisaBackend UnavailableBackend(const QString& why, const QString& caption);

}  // namespace corvload
