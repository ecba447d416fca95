/*
 * Loads an installed VISA library at run time and forwards each VISA call to it through resolved
 * function pointers. The constructor tries candidate names in order; TryLoad either fills the
 * whole pointer table or leaves it empty. Every call tests that table first, so an object without
 * a library still answers, with VI_ERROR_LIBRARY_NFOUND or a fixed text. The description is set
 * once, during construction, and holds either the loaded file or the reasons for failure.
 */
#include "backends/visa_library/system_visa.h"

#include <cstring>
#include <type_traits>

namespace corvload {

QStringList SystemVisa::DefaultLibraryNames() {
#if defined(_WIN64)
  // _WIN64 has to be tested first, because 64-bit Windows builds define _WIN32 as well.
  return {QStringLiteral("visa64.dll")};
#elif defined(_WIN32)
  return {QStringLiteral("visa32.dll")};
#elif defined(__APPLE__)
  return {QStringLiteral("/Library/Frameworks/VISA.framework/VISA")};
#else
  // The IVI shared router first, then the names vendors install under.
  return {QStringLiteral("libivivisa.so.0"), QStringLiteral("libvisa.so.0"),
          QStringLiteral("libvisa.so"), QStringLiteral("librsvisa.so"),
          QStringLiteral("libiovisa.so")};
#endif
}

// The first usable candidate ends the search, so list order is preference. If none is usable, the
// reasons are joined with "; " in the order tried; an empty list gives empty brackets.
SystemVisa::SystemVisa(const QStringList& candidates) {
  QStringList reasons;
  for (const QString& name : candidates) {
    QString why;
    if (TryLoad(name, &why)) {
      description_ = library_.fileName();
      return;
    }
    reasons << name + ": " + why;
  }
  description_ = "no VISA library (" + reasons.join("; ") + ")";
}

// QLibrary never unloads on destruction: vendor libraries keep threads of their own.
SystemVisa::~SystemVisa() = default;

bool SystemVisa::TryLoad(const QString& name, QString* why) {
  if (library_.isLoaded()) library_.unload();
  api_ = Api{};
  library_.setFileName(name);
  if (!library_.load()) {
    *why = WhyNotLoaded(library_);
    return false;
  }
  QStringList missing;
  // The cast takes its type from the field being filled, so signature and calling convention stay
  // those declared in Api. Failed lookups are collected rather than returned at once, so the
  // message names every missing call.
  auto resolve = [this, &missing](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library_.resolve(symbol));
    if (fn == nullptr) missing << QString::fromLatin1(symbol);
  };
  resolve(api_.openDefaultRM, "viOpenDefaultRM");
  resolve(api_.open, "viOpen");
  resolve(api_.setAttribute, "viSetAttribute");
  resolve(api_.write, "viWrite");
  resolve(api_.read, "viRead");
  resolve(api_.statusDesc, "viStatusDesc");
  resolve(api_.gpibControlREN, "viGpibControlREN");
  resolve(api_.close, "viClose");
  if (api_.complete()) return true;
  *why = "found, but it lacks " + missing.join(", ");
  // The pointers lead into the library, so they are cleared before it is unloaded.
  api_ = Api{};
  library_.unload();
  return false;
}

ViStatus SystemVisa::viOpenDefaultRM(ViSession* vi) {
  return api_.complete() ? api_.openDefaultRM(vi) : VI_ERROR_LIBRARY_NFOUND;
}
ViStatus SystemVisa::viOpen(ViSession sesn, const char* rsrcName, ViAccessMode mode,
                            ViUInt32 openTimeout, ViSession* vi) {
  return api_.complete() ? api_.open(sesn, rsrcName, mode, openTimeout, vi)
                         : VI_ERROR_LIBRARY_NFOUND;
}
ViStatus SystemVisa::viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  return api_.complete() ? api_.setAttribute(vi, attrName, attrValue) : VI_ERROR_LIBRARY_NFOUND;
}
ViStatus SystemVisa::viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  return api_.complete() ? api_.write(vi, buf, count, retCount) : VI_ERROR_LIBRARY_NFOUND;
}
ViStatus SystemVisa::viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) {
  return api_.complete() ? api_.read(vi, buf, count, retCount) : VI_ERROR_LIBRARY_NFOUND;
}
ViStatus SystemVisa::viStatusDesc(ViObject vi, ViStatus status, char* desc) {
  if (api_.complete()) return api_.statusDesc(vi, status, desc);
  // Without a library there is still something true to tell the operator.
  const char text[] = "VISA library not found.";
  // Copies 24 bytes, terminator included; the caller's buffer must have room for them.
  std::memcpy(desc, text, sizeof text);
  return VI_SUCCESS;
}
ViStatus SystemVisa::viGpibControlREN(ViSession vi, ViUInt16 mode) {
  return api_.complete() ? api_.gpibControlREN(vi, mode) : VI_ERROR_LIBRARY_NFOUND;
}
ViStatus SystemVisa::viClose(ViObject vi) {
  return api_.complete() ? api_.close(vi) : VI_ERROR_LIBRARY_NFOUND;
}

}  // namespace corvload
