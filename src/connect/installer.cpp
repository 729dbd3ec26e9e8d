/*
 * Passes profile and data source requests on to the ODBC installer library, which is loaded at run
 * time on first need. Each request takes the mutex, lets Resolve find the library and the
 * function, and calls the result through the matching signature. What was found is kept for later
 * calls, while a failed search is repeated at the next one. If the function cannot be had, the
 * request returns 0 or false, or for a posted error does nothing.
 */
#include "connect/installer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/env.h"

namespace {

constexpr const char* kCaption = "ODBC Installer Error";
// Indexed by the Function value, which also indexes functions_, so the order here must follow that
// enumeration.
constexpr const char* kFunctionNames[] = {"SQLGetPrivateProfileString", "SQLWritePrivateProfileString",
                                          "SQLWriteDSNToIni", "SQLRemoveDSNFromIni",
                                          "SQLPostInstallerError"};

// The installer's calling convention: stdcall on 32-bit Windows.
#if defined(_WIN32)
#define INSTALLER_API __stdcall
#else
#define INSTALLER_API
#endif
using GetProfileFn = int(INSTALLER_API*)(const char*, const char*, const char*, char*, int, const char*);
using WriteProfileFn = int(INSTALLER_API*)(const char*, const char*, const char*, const char*);
using WriteDsnFn = int(INSTALLER_API*)(const char*, const char*);
using RemoveDsnFn = int(INSTALLER_API*)(const char*);
using PostErrorFn = short(INSTALLER_API*)(std::uint32_t, const char*);

}  // namespace

// Given names replace the platform's own search: Resolve then tries only these, in order, and
// keeps the first that loads. An empty list acts like the default constructor.
InstallerLibrary::InstallerLibrary(std::initializer_list<const char*> names) {
  for (const char* n : names) names_.emplace_back(n);
}

InstallerLibrary::InstallerLibrary() = default;

// Call with mutex_ held, since it changes the shared library handle, function table and message
// flags. Returns null when the library or the function is missing; quiet suppresses the message
// box.
void* InstallerLibrary::Resolve(Function function, bool quiet) {
  if (!library_ && names_.empty()) {
    library_ = platform::LoadInstallerLibrary(loadedName_);
    if (library_) ++loads_;
  }
  if (!library_) {
    for (const std::string& name : names_) {
      library_ = platform::LoadSharedLibrary(name.c_str());
      if (library_) {
        loadedName_ = name;
        ++loads_;
        break;
      }
    }
  }
  if (!library_) {
    // Told once: one connection asks for several entries, and a modal box
    // per request would hold an unattended program for ever.
    if (!quiet && !missingShown_)
      platform::ShowMessage(kCaption,
                            "The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.");
    // A quiet miss leaves the flag alone, so the first request that is not quiet still tells the
    // user.
    if (!quiet) missingShown_ = true;
    return nullptr;
  }
  // A function not found stays null and is looked up again next time, but its message appears only
  // once per function.
  if (!functions_[function]) {
    functions_[function] = platform::FindSymbol(library_, kFunctionNames[function]);
    if (!functions_[function] && !quiet && !functionMissingShown_[function]) {
      functionMissingShown_[function] = true;
      char text[1024];
      std::snprintf(text, sizeof text,
                    "The program %s, or one of its DLLs attempted to call the function %s which is "
                    "not supported in the loaded ODBC installer DLL (%s).  Press OK to proceed.",
                    platform::ProgramFileName().c_str(), kFunctionNames[function], loadedName_.c_str());
      platform::ShowMessage(kCaption, text);
    }
  }
  return functions_[function];
}

int InstallerLibrary::GetPrivateProfileString(const char* section, const char* key,
                                              const char* defaultValue, char* buffer, int size,
                                              const char* file) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto fn = reinterpret_cast<GetProfileFn>(Resolve(kGetProfile));
  // On 0 for a missing function the buffer is untouched, so the caller must fill it beforehand, as
  // ReadEntry does with the default.
  return fn ? fn(section, key, defaultValue, buffer, size, file) : 0;
}

bool InstallerLibrary::WritePrivateProfileString(const char* section, const char* key,
                                                 const char* value, const char* file) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto fn = reinterpret_cast<WriteProfileFn>(Resolve(kWriteProfile));
  return fn && fn(section, key, value, file);
}

bool InstallerLibrary::WriteDSNToIni(const char* dataSource, const char* driver) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto fn = reinterpret_cast<WriteDsnFn>(Resolve(kWriteDsn));
  return fn && fn(dataSource, driver);
}

bool InstallerLibrary::RemoveDSNFromIni(const char* dataSource) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto fn = reinterpret_cast<RemoveDsnFn>(Resolve(kRemoveDsn));
  return fn && fn(dataSource);
}

void InstallerLibrary::PostError(int code, const char* message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Resolved quietly: without the library or the function the error is dropped and no box appears.
  auto fn = reinterpret_cast<PostErrorFn>(Resolve(kPostError, true));
  if (fn) fn(static_cast<std::uint32_t>(code), message);
}

// One instance serves the whole process, made at the first call, so the library handle and the
// "already shown" flags are common to all connections.
InstallerLibrary& Installer() {
  static InstallerLibrary installer;
  return installer;
}
