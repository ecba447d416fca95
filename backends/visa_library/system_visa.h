#pragma once
// The installed VISA library, loaded when the program starts. A library that is missing or
// incomplete is not fatal: every session then fails to open with VI_ERROR_LIBRARY_NFOUND.
#include <QLibrary>
#include <QString>
#include <QStringList>

#include "common/library_loading.h"
#include "visa/visa.h"

namespace corvload {

class SystemVisa : public Visa {
 public:
  // The names searched when no library is named, in order, for this platform.
  static QStringList DefaultLibraryNames();

  // Loads the first library of the list that loads and exports all eight calls.
  explicit SystemVisa(const QStringList& candidates = DefaultLibraryNames());
  ~SystemVisa() override;

  bool IsLoaded() const { return api_.complete(); }
  // Which file was loaded, or why nothing was.
  QString Description() const { return description_; }

  ViStatus viOpenDefaultRM(ViSession* vi) override;
  ViStatus viOpen(ViSession sesn, const char* rsrcName, ViAccessMode mode, ViUInt32 openTimeout,
                  ViSession* vi) override;
  ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) override;
  ViStatus viWrite(ViSession vi, const ViByte* buf, ViUInt32 count, ViUInt32* retCount) override;
  ViStatus viRead(ViSession vi, ViByte* buf, ViUInt32 count, ViUInt32* retCount) override;
  ViStatus viStatusDesc(ViObject vi, ViStatus status, char* desc) override;
  ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) override;
  ViStatus viClose(ViObject vi) override;
  // Without a library: the names tried and why each could not be used.
  QString LastCause() const override { return IsLoaded() ? QString() : description_; }

 private:
#if defined(_WIN32) && !defined(_WIN64)
#define CORVLOAD_VISA_CALL __stdcall
#else
#define CORVLOAD_VISA_CALL
#endif
  struct Api {
    ViStatus(CORVLOAD_VISA_CALL* openDefaultRM)(ViSession*) = nullptr;
    ViStatus(CORVLOAD_VISA_CALL* open)(ViSession, const char*, ViAccessMode, ViUInt32,
                                       ViSession*) = nullptr;
    ViStatus(CORVLOAD_VISA_CALL* setAttribute)(ViObject, ViAttr, ViAttrState) = nullptr;
    ViStatus(CORVLOAD_VISA_CALL* write)(ViSession, const ViByte*, ViUInt32, ViUInt32*) = nullptr;
    ViStatus(CORVLOAD_VISA_CALL* read)(ViSession, ViByte*, ViUInt32, ViUInt32*) = nullptr;
    ViStatus(CORVLOAD_VISA_CALL* statusDesc)(ViObject, ViStatus, char*) = nullptr;
    ViStatus(CORVLOAD_VISA_CALL* gpibControlREN)(ViSession, ViUInt16) = nullptr;
    ViStatus(CORVLOAD_VISA_CALL* close)(ViObject) = nullptr;
    bool complete() const {
      return openDefaultRM && open && setAttribute && write && read && statusDesc &&
             gpibControlREN && close;
    }
  };
#undef CORVLOAD_VISA_CALL
  // Loads the library and resolves every call; on failure, `why` says what was wrong.
  bool TryLoad(const QString& name, QString* why);

  QLibrary library_;
  Api api_;
  QString description_;
};

}  // namespace corvload
