// The installer loader's choice between the copy of a library that the DLL
// search finds (here: beside this program) and the copy in the system
// directory, under Wine, with copies of one small library in several file
// versions. Also the installer itself: odbccp32.dll of the system.
//
//   wine_library_copy_test <folder of copies/<name>/mdtcopy.dll>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/env.h"
#include "platform/win32/library_copies.h"
#include "wine_check.h"

namespace {

std::string copies;         // folder of the built copies
std::string programFolder;  // where the DLL search looks first
std::string systemFolder;

// Puts a copy (a name under `copies`, "stub" for a small file that is no
// library, "" for none) at a place.
void Place(const std::string& copy, const std::string& path) {
  ::DeleteFileA(path.c_str());
  if (copy.empty()) return;
  if (copy == "stub") {
    HANDLE f = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(f, "not a library", 13, &written, nullptr);
    ::CloseHandle(f);
    return;
  }
  CHECK(::CopyFileA((copies + "\\" + copy + "\\mdtcopy.dll").c_str(), path.c_str(), FALSE),
        "cannot copy %s to %s", copy.c_str(), path.c_str());
}

int VersionOf(void* module) {
  auto version = reinterpret_cast<int(WINAPI*)()>(
      reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), "CopyVersion@0")));
  if (!version)
    version = reinterpret_cast<int(WINAPI*)()>(
        reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), "CopyVersion")));
  return version ? version() : -1;
}

void Choices() {
  const std::string searchedPath = programFolder + "\\mdtcopy.dll";
  const std::string systemPath = systemFolder + "\\mdtcopy.dll";
  const std::string badPath = systemFolder + "\\mdtcopy.bad";
  struct Case {
    const char* searched;
    const char* system;
    const char* chosen;  // "searched", "system" or "" for none
    int version;
  } cases[] = {
      {"v1009", "v1010", "system", 1010},        // older by the low 32 bits
      {"v1010", "v1009", "searched", 1010},      // newer
      {"v1010", "v2000", "system", 2000},        // older by the high 32 bits
      {"v1009", "v1009", "searched", 1009},      // equal: the searched copy
      {"unversioned", "v2000", "searched", 0},   // one without a version
      {"v1009", "unversioned", "searched", 1009},
      {"", "v1010", "system", 1010},             // one copy only
      {"v1009", "", "searched", 1009},
      {"", "", "", -1},
      {"v1009", "stub", "searched", 1009},       // the stub goes aside
  };
  for (const Case& k : cases) {
    Place(k.searched, searchedPath);
    Place(k.system, systemPath);
    ::DeleteFileA(badPath.c_str());
    std::string fileName;
    void* module = platform::LoadNewerCopy("mdtcopy.dll", "mdtcopy.bad", fileName);
    const std::string expected = std::strcmp(k.chosen, "searched") == 0 ? searchedPath
                                 : std::strcmp(k.chosen, "system") == 0 ? systemPath
                                                                        : std::string();
    CHECK((module != nullptr) == !expected.empty(), "%s/%s: module %p", k.searched, k.system, module);
    if (module) {
      CHECK(_stricmp(fileName.c_str(), expected.c_str()) == 0, "%s/%s: chose %s", k.searched,
            k.system, fileName.c_str());
      CHECK(VersionOf(module) == k.version, "%s/%s: version %d", k.searched, k.system,
            VersionOf(module));
      // Only the chosen copy stays loaded.
      ::FreeLibrary(static_cast<HMODULE>(module));
      CHECK(!::GetModuleHandleA("mdtcopy.dll"), "%s/%s: a copy stays loaded", k.searched, k.system);
    }
    if (std::strcmp(k.system, "stub") == 0) {
      CHECK(::GetFileAttributesA(systemPath.c_str()) == INVALID_FILE_ATTRIBUTES, "the stub stayed");
      CHECK(::GetFileAttributesA(badPath.c_str()) != INVALID_FILE_ATTRIBUTES, "no %s",
            badPath.c_str());
    }
  }
  // A small copy that has a version is no stub, and an older .bad is
  // replaced by a new stub.
  Place("v1010", systemPath);
  Place("v1009", searchedPath);
  {
    std::string fileName;
    void* module = platform::LoadNewerCopy("mdtcopy.dll", "mdtcopy.bad", fileName);
    CHECK(module && _stricmp(fileName.c_str(), systemPath.c_str()) == 0, "a versioned copy moved: %s",
          fileName.c_str());
    if (module) ::FreeLibrary(static_cast<HMODULE>(module));
  }
  Place("stub", badPath);
  Place("stub", systemPath);
  {
    HANDLE f = ::CreateFileA(systemPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(f, "newer stub", 10, &written, nullptr);
    ::CloseHandle(f);
    std::string fileName;
    void* module = platform::LoadNewerCopy("mdtcopy.dll", "mdtcopy.bad", fileName);
    if (module) ::FreeLibrary(static_cast<HMODULE>(module));
    char text[32] = {};
    HANDLE bad = ::CreateFileA(badPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ::ReadFile(bad, text, sizeof text - 1, &written, nullptr);
    ::CloseHandle(bad);
    CHECK(std::strcmp(text, "newer stub") == 0, "the .bad file holds \"%s\"", text);
  }
  for (const std::string& p : {searchedPath, systemPath, badPath}) ::DeleteFileA(p.c_str());
}

void Installer() {
  // The system's installer: found, and the one of the system directory.
  std::string fileName;
  void* installer = platform::LoadInstallerLibrary(fileName);
  CHECK(installer, "no odbccp32.dll");
  CHECK(_stricmp(fileName.c_str(), (systemFolder + "\\odbccp32.dll").c_str()) == 0, "installer %s",
        fileName.c_str());
  CHECK(platform::FindSymbol(installer, "SQLGetPrivateProfileString"), "no SQLGetPrivateProfileString");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder of copies>\n", argv[0]);
    return 2;
  }
  copies = WindowsPath(argv[1]);
  char path[MAX_PATH + 1];
  ::GetModuleFileNameA(nullptr, path, sizeof path);
  programFolder = path;
  programFolder.resize(programFolder.find_last_of('\\'));
  ::GetSystemDirectoryA(path, sizeof path);
  systemFolder = path;
  Choices();
  Installer();
  std::printf("library copies: %s\n", failures == 0 ? "all checks held" : "FAILED");
  return failures == 0 ? 0 : 1;
}
