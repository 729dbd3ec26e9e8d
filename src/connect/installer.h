// The ODBC installer library, loaded at run time on first use and kept for
// the life of the process. Each function is resolved by name on its first
// call. A missing library or function is reported only by a message box
// (caption "ODBC Installer Error"), shown once for the library and once for
// each function (Installer() is the process's one object, so once per
// process); the caller then sees a failure every time: FALSE from the writing
// functions, 0 characters read with the buffer left unwritten.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

class InstallerLibrary {
 public:
  // The platform's installer (platform::LoadInstallerLibrary).
  InstallerLibrary();
  // Library names tried in order until one loads.
  explicit InstallerLibrary(std::initializer_list<const char*> names);

  int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, int size, const char* file);
  bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                                 const char* file);
  bool WriteDSNToIni(const char* dataSource, const char* driver);
  bool RemoveDSNFromIni(const char* dataSource);
  // Posts an installer error (ODBC_ERROR_... code and text) for the
  // application's SQLInstallerError. An installer without
  // SQLPostInstallerError leaves it unposted, without a message box.
  void PostError(int code, const char* message);

  // The number of successful loads so far (at most 1); for tests.
  int loads() const { return loads_; }

 private:
  enum Function { kGetProfile, kWriteProfile, kWriteDsn, kRemoveDsn, kPostError, kFunctionCount };
  // quiet: a missing function is no fault worth a message box.
  void* Resolve(Function function, bool quiet = false);

  std::vector<std::string> names_;
  std::string loadedName_;
  void* library_ = nullptr;
  void* functions_[kFunctionCount] = {};
  bool missingShown_ = false;
  bool functionMissingShown_[kFunctionCount] = {};
  int loads_ = 0;
  // Held over loading and over every call: connections of several threads may
  // load it at once, and unixODBC's profile functions share static buffers.
  std::mutex mutex_;
};

// The installer of this platform: odbccp32.dll on Windows, unixODBC's
// libodbcinst on Linux.
InstallerLibrary& Installer();
