#include "connect/installer.h"

#include <cstdio>
#include <cstring>

#include "platform/env.h"

namespace {

constexpr const char* kCaption = "ODBC Installer Error";
constexpr const char* kFunctionNames[] = {"SQLGetPrivateProfileString", "SQLWritePrivateProfileString",
                                          "SQLWriteDSNToIni", "SQLRemoveDSNFromIni"};

using GetProfileFn = int (*)(const char*, const char*, const char*, char*, int, const char*);
using WriteProfileFn = int (*)(const char*, const char*, const char*, const char*);
using WriteDsnFn = int (*)(const char*, const char*);
using RemoveDsnFn = int (*)(const char*);

std::string ProgramName() {
#if defined(__linux__)
  char path[4096];
  FILE* f = std::fopen("/proc/self/comm", "r");
  if (f) {
    if (std::fgets(path, sizeof path, f)) {
      std::fclose(f);
      path[std::strcspn(path, "\n")] = '\0';
      return path;
    }
    std::fclose(f);
  }
#endif
  return "the program";
}

}  // namespace

InstallerLibrary::InstallerLibrary(std::initializer_list<const char*> names) {
  for (const char* n : names) names_.emplace_back(n);
}

void* InstallerLibrary::Resolve(Function function) {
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
    platform::ShowMessage(kCaption,
                          "The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.");
    return nullptr;
  }
  if (!functions_[function]) {
    functions_[function] = platform::FindSymbol(library_, kFunctionNames[function]);
    if (!functions_[function]) {
      char text[1024];
      std::snprintf(text, sizeof text,
                    "The program %s, or one of its DLLs attempted to call the function %s which is "
                    "not supported in the loaded ODBC installer DLL (%s).  Press OK to proceed.",
                    ProgramName().c_str(), kFunctionNames[function], loadedName_.c_str());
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

InstallerLibrary& Installer() {
#if defined(_WIN32)
  static InstallerLibrary installer{"odbccp32.dll"};
#else
  static InstallerLibrary installer{"libodbcinst.so.2", "libodbcinst.so"};
#endif
  return installer;
}
