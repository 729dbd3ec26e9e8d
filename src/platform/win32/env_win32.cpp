// Windows implementation of the platform interface: Win32 files and
// directory search, the system locale's comparison, the driver's string
// table and dialog templates, message boxes and the installer loader.
#include "platform/env.h"
#include "platform/win32/library_copies.h"

#include <windows.h>
// The interface's own names, not the Windows macros of the same names
// (DeleteFileA, OemToCharA, CharToOemA).
#undef DeleteFile
#undef OemToAnsi
#undef AnsiToOem

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <locale.h>

namespace platform {

const char kPathSeparator = '\\';

namespace {

// Kept by DllMain on process attach; the string table and the dialog
// templates are read through it. Null in a program that links the platform
// layer itself (then the program's own resources are used).
HINSTANCE module = nullptr;

// Win32 handles fit in 32 bits (Windows shares them between 32- and 64-bit
// processes), so a file handle travels as the int of the interface, with
// INVALID_HANDLE_VALUE becoming -1.
int ToInt(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}
HANDLE ToHandle(int file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

bool EndsWithNoCase(const char* name, const std::string& suffix) {
  std::size_t n = std::strlen(name);
  return n >= suffix.size() && EqualNoCase(name + n - suffix.size(), suffix.c_str());
}

class Win32DirectorySearch final : public DirectorySearch {
 public:
  Win32DirectorySearch(HANDLE find, const WIN32_FIND_DATAA& first, std::string suffix)
      : find_(find), data_(first), suffix_(std::move(suffix)) {}
  ~Win32DirectorySearch() override { ::FindClose(find_); }
  bool Next(std::string& name) override {
    while (pending_ || ::FindNextFileA(find_, &data_)) {
      pending_ = false;
      // The pattern also matches through 8.3 short names ("TABLE~1.DBF" for
      // "table.dbfx"), so the long name is checked again.
      if (!EndsWithNoCase(data_.cFileName, suffix_)) continue;
      name = data_.cFileName;
      return true;
    }
    return false;
  }

 private:
  HANDLE find_;
  WIN32_FIND_DATAA data_;
  std::string suffix_;
  bool pending_ = true;
};

// ---- Dialogs ----

// Field ids of the templates in resources/meridola.rc.
constexpr int kDirectoryField = 100;
constexpr int kDirectoryCapacity = 127;
constexpr int kSetupDatabaseField = 100;
constexpr int kSetupNameField = 101;
constexpr int kSetupHostField = 102;
constexpr int kSetupPortField = 103;

// Reads an edit field into buffer (size bytes with the terminator).
void ReadField(HWND dialog, int id, char* buffer, int size) {
  if (::GetDlgItemTextA(dialog, id, buffer, size) == 0) buffer[0] = '\0';
}

}  // namespace

void KeepModuleHandle(void* instance) { module = static_cast<HINSTANCE>(instance); }

bool EqualNoCase(const char* a, const char* b) {
  // Equality only: the system locale's case-blind comparison in string sort
  // order, as every name and keyword of the driver is compared.
  return ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1) ==
         CSTR_EQUAL;
}

bool EqualNoCaseN(const char* a, const char* b, std::size_t n) {
  std::size_t la = strnlen(a, n), lb = strnlen(b, n);
  return ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a,
                          static_cast<int>(la), b, static_cast<int>(lb)) == CSTR_EQUAL;
}

int CompareText(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
  int r = ::CompareStringA(LOCALE_SYSTEM_DEFAULT, SORT_STRINGSORT, a, static_cast<int>(aLength), b,
                           static_cast<int>(bLength));
  if (r == 0) {
    // Not comparable by the locale (never for valid lengths): byte order.
    std::size_t n = aLength < bLength ? aLength : bLength;
    int c = n ? std::memcmp(a, b, n) : 0;
    if (c != 0) return c;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
  }
  return r - CSTR_EQUAL;
}

double TextToDouble(const char* text) {
  static const _locale_t c_locale = ::_create_locale(LC_NUMERIC, "C");
  return c_locale ? ::_strtod_l(text, nullptr, c_locale) : std::strtod(text, nullptr);
}

namespace {

// The last name of a path: after its last separator or drive colon.
const char* LastName(const char* path) {
  const char* leaf = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') leaf = p + 1;
  return leaf;
}

// A name that Windows takes for a device in any folder and with any
// extension ("COM1", "aux.dbf", "NUL ."), or a path into the device space
// ("\\.\COM1"). Such a name is never opened: a serial port or a console
// waits for input for ever.
bool IsDeviceName(const char* path) {
  if ((path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') && path[2] == '.' &&
      (path[3] == '\\' || path[3] == '/'))
    return true;
  const char* leaf = LastName(path);
  std::size_t n = std::strcspn(leaf, ".");
  while (n > 0 && leaf[n - 1] == ' ') --n;
  char base[8] = {};
  if (n == 0 || n >= sizeof base) return false;
  for (std::size_t i = 0; i < n; ++i)
    base[i] = (leaf[i] >= 'a' && leaf[i] <= 'z') ? static_cast<char>(leaf[i] - 'a' + 'A') : leaf[i];
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
    if (std::strcmp(base, device) == 0) return true;
  // COM1-COM9 and LPT1-LPT9, also with the superscript digits of the ANSI
  // code page (0xB9, 0xB2, 0xB3).
  const unsigned char digit = static_cast<unsigned char>(base[3]);
  return n == 4 && (std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0) &&
         ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

// A last name ending in "." (not "." or ".." themselves).
bool EndsWithDot(const char* path) {
  const char* leaf = LastName(path);
  const std::size_t n = std::strlen(leaf);
  return n > 0 && leaf[n - 1] == '.' && std::strcmp(leaf, ".") != 0 && std::strcmp(leaf, "..") != 0;
}

// The path in the "\\?\" form, as wide text: the folder made absolute by
// GetFullPathName and the last name appended as it is. Win32's name rules,
// which drop a trailing dot from the last name, do not apply to that form,
// so "dht." names the file "dht." (as copied from Linux or served by Samba)
// and not "dht". Empty when the path cannot be converted.
std::wstring VerbatimPath(const char* path) {
  const UINT codePage = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  auto wide = [codePage](const std::string& text) {
    std::wstring out;
    int n = ::MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return out;
    out.resize(static_cast<std::size_t>(n));
    if (::MultiByteToWideChar(codePage, 0, text.c_str(), -1, out.data(), n) != n) return std::wstring();
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
  };
  std::string text(path);
  if (text.rfind("\\\\?\\", 0) == 0) return wide(text);
  const char* leaf = LastName(path);
  std::string folder(path, static_cast<std::size_t>(leaf - path));
  if (folder.empty()) folder = ".";
  // "C:" alone is the drive's current folder, as "C:." is.
  if (folder.back() == ':') folder += '.';
  std::wstring wideFolder = wide(folder);
  if (wideFolder.empty()) return wideFolder;
  DWORD n = ::GetFullPathNameW(wideFolder.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::wstring();
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(wideFolder.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return std::wstring();
  full.resize(n);
  for (wchar_t& c : full)
    if (c == L'/') c = L'\\';
  std::wstring result;
  if (full.rfind(L"\\\\?\\", 0) == 0)
    result = full;
  else if (full.rfind(L"\\\\", 0) == 0)
    result = L"\\\\?\\UNC\\" + full.substr(2);
  else
    result = L"\\\\?\\" + full;
  if (result.back() != L'\\') result += L'\\';
  std::wstring wideLeaf = wide(leaf);
  if (wideLeaf.empty()) return wideLeaf;
  return result + wideLeaf;
}

}  // namespace

bool ResolvePath(const std::string& path, std::string& found) {
  // The file system itself matches names without regard to case. A name
  // ending in "." is looked for as given, then in the "\\?\" form that keeps
  // the dot; either way the caller opens it by the name it gave.
  if (IsDeviceName(path.c_str())) return false;
  if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (!EndsWithDot(path.c_str())) return false;
    const std::wstring verbatim = VerbatimPath(path.c_str());
    if (verbatim.empty() || ::GetFileAttributesW(verbatim.c_str()) == INVALID_FILE_ATTRIBUTES)
      return false;
  }
  found = path;
  return true;
}

// Only disk files are opened, and never a device: device names are refused
// before anything is opened, and what was opened is checked to be a disk
// file. A name ending in "." that does not open as given is opened in the
// "\\?\" form, which keeps the dot.
int OpenFile(const char* path, bool forWriting) {
  if (IsDeviceName(path)) return -1;
  const DWORD access = forWriting ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share = FILE_SHARE_READ | (forWriting ? 0 : FILE_SHARE_WRITE);
  HANDLE file = ::CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE && EndsWithDot(path)) {
    const std::wstring verbatim = VerbatimPath(path);
    if (!verbatim.empty())
      file = ::CreateFileW(verbatim.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return -1;
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return -1;
  }
  return ToInt(file);
}

int CreateFileForWriting(const char* path) {
  return ToInt(::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
}

long ReadFile(int file, void* buffer, std::size_t length) {
  DWORD done = 0;
  if (!::ReadFile(ToHandle(file), buffer, static_cast<DWORD>(length), &done, nullptr)) return -1;
  return static_cast<long>(done);
}

long ReadFileAt(int file, void* buffer, std::size_t length, std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD done = 0;
  if (!::ReadFile(ToHandle(file), buffer, static_cast<DWORD>(length), &done, &at))
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<long>(done);
}

long WriteFile(int file, const void* buffer, std::size_t length) {
  DWORD done = 0;
  if (!::WriteFile(ToHandle(file), buffer, static_cast<DWORD>(length), &done, nullptr)) return -1;
  return static_cast<long>(done);
}

std::int64_t SeekFile(int file, std::int64_t offset, int whence) {
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  DWORD method = whence == 0 ? FILE_BEGIN : (whence == 1 ? FILE_CURRENT : FILE_END);
  if (!::SetFilePointerEx(ToHandle(file), distance, &position, method)) return -1;
  return position.QuadPart;
}

void CloseFile(int file) {
  if (file != -1) ::CloseHandle(ToHandle(file));
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    if (data_) ::UnmapViewOfFile(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedBytes::~MappedBytes() {
  if (data_) ::UnmapViewOfFile(data_);
}

bool MapFile(int file, std::size_t length, MappedBytes& out) {
  out = MappedBytes();
  if (file == -1 || length == 0) return false;
  // Copy-on-write pages: the process may change its view, never the file.
  HANDLE mapping = ::CreateFileMappingA(ToHandle(file), nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
  if (mapping == nullptr) return false;
  void* view = ::MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, length);
  ::CloseHandle(mapping);  // the view keeps the mapping alive
  if (view == nullptr) return false;
  out.data_ = static_cast<unsigned char*>(view);
  out.size_ = length;
  return true;
}

bool AllocatePages(std::size_t, MappedBytes& out) {
  // Large pages need a privilege ordinary accounts lack: the caller's own
  // allocation serves.
  out = MappedBytes();
  return false;
}

bool MapPages(std::size_t, MappedBytes& out) {
  // Pages could not be offered back (OfferPages): the caller's own
  // allocation serves.
  out = MappedBytes();
  return false;
}

bool OfferPages(MappedBytes&) { return false; }

std::size_t ProcessorsAvailable() {
  DWORD_PTR process = 0, system = 0;
  std::size_t count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

bool TruncateFile(int file, std::int64_t length) {
  if (length < 0) return false;
  // The end is set at the file pointer; the pointer is put back after.
  HANDLE h = ToHandle(file);
  LARGE_INTEGER zero{}, here, target;
  target.QuadPart = length;
  if (!::SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return false;
  bool ok = ::SetFilePointerEx(h, target, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
  ::SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  return ok;
}

bool DeleteFile(const char* path) { return ::DeleteFileA(path) != 0; }

int CreateTempFile() {
  char directory[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof directory, directory);
  // "LEM", eight hexadecimal digits and ".tmp" must fit behind the folder
  // within MAX_PATH; a longer folder fails here as a missing one does.
  constexpr DWORD kNameLength = 3 + 8 + 4;
  if (n == 0 || n + kNameLength >= MAX_PATH) return -1;
  // The name is made here and the file created with CREATE_NEW, so a name
  // another process took is tried again under the next one. The system
  // deletes the file when its last handle closes, also when the process is
  // ended without a chance to clean up.
  static std::atomic<unsigned> counter{0};
  const unsigned start = ::GetCurrentProcessId() * 2654435761u ^ ::GetTickCount();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[MAX_PATH + 1];
    std::snprintf(name, sizeof name, "%sLEM%08X.tmp", directory, start + counter.fetch_add(1));
    HANDLE file = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return ToInt(file);
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return -1;
  }
  return -1;
}

std::unique_ptr<DirectorySearch> SearchDirectory(const std::string& directory, const char* suffix) {
  std::string pattern = (directory.empty() ? std::string(".") : directory) + "\\*" + suffix;
  WIN32_FIND_DATAA first;
  HANDLE find = ::FindFirstFileA(pattern.c_str(), &first);
  if (find == INVALID_HANDLE_VALUE) {
    // No match is an empty list; a directory that cannot be read is none.
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) return nullptr;
    class Empty final : public DirectorySearch {
     public:
      bool Next(std::string&) override { return false; }
    };
    return std::make_unique<Empty>();
  }
  return std::make_unique<Win32DirectorySearch>(find, first, suffix);
}

void OemToAnsi(char* text) { ::OemToCharA(text, text); }
void AnsiToOem(char* text) { ::CharToOemA(text, text); }

void* LoadSharedLibrary(const char* name) { return ::LoadLibraryA(name); }

void* FindSymbol(void* library, const char* name) {
  return library ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name))
                 : nullptr;
}

namespace {

// The file version services, loaded at run time from version.dll.
struct VersionServices {
  using SizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
  SizeFn size = nullptr;
  InfoFn info = nullptr;
  QueryFn query = nullptr;
  bool loaded = false;

  VersionServices() {
    HMODULE dll = ::LoadLibraryA("version.dll");
    if (!dll) return;
    size = reinterpret_cast<SizeFn>(FindSymbol(dll, "GetFileVersionInfoSizeA"));
    info = reinterpret_cast<InfoFn>(FindSymbol(dll, "GetFileVersionInfoA"));
    query = reinterpret_cast<QueryFn>(FindSymbol(dll, "VerQueryValueA"));
    loaded = size && info && query;
  }

  // The fixed file version of a file; false when it has none.
  bool FileVersion(const char* path, unsigned long long& version) const {
    DWORD handle = 0;
    DWORD n = size(path, &handle);
    if (n == 0) return false;
    std::string block(n, '\0');
    if (!info(path, 0, n, block.data())) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!query(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed ||
        length < sizeof *fixed)
      return false;
    version = (static_cast<unsigned long long>(fixed->dwFileVersionMS) << 32) | fixed->dwFileVersionLS;
    return true;
  }
};

std::string ModuleFileName(HMODULE library) {
  char name[MAX_PATH + 1];
  DWORD n = ::GetModuleFileNameA(library, name, sizeof name);
  if (n == 0 || n >= sizeof name) return std::string();
  return std::string(name, n);
}

}  // namespace

void* LoadNewerCopy(const char* libraryName, const char* stubName, std::string& fileName) {
  char systemDirectory[MAX_PATH + 1];
  UINT n = ::GetSystemDirectoryA(systemDirectory, sizeof systemDirectory);
  if (n == 0 || n >= sizeof systemDirectory) systemDirectory[0] = '\0';
  char systemPath[2 * MAX_PATH + 16];
  std::snprintf(systemPath, sizeof systemPath, "%s\\%s", systemDirectory, libraryName);

  VersionServices versions;
  // A small copy without version information in the system directory is a
  // stub left by some installers; it is moved aside so the real one loads.
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (versions.loaded &&
      ::GetFileAttributesExA(systemPath, GetFileExInfoStandard, &attributes) &&
      attributes.nFileSizeHigh == 0 && attributes.nFileSizeLow < 20000) {
    DWORD handle = 0;
    if (versions.size(systemPath, &handle) == 0) {
      char badPath[2 * MAX_PATH + 16];
      std::snprintf(badPath, sizeof badPath, "%s\\%s", systemDirectory, stubName);
      if (!::MoveFileExA(systemPath, badPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) &&
          ::CopyFileA(systemPath, badPath, FALSE))
        ::DeleteFileA(systemPath);
    }
  }

  HMODULE searched = ::LoadLibraryA(libraryName);
  HMODULE system = ::LoadLibraryA(systemPath);
  HMODULE chosen = nullptr;
  if (!searched || !system) {
    chosen = searched ? searched : system;
  } else if (searched == system) {
    ::FreeLibrary(system);
    chosen = searched;
  } else {
    // The searched copy wins unless both carry versions and it is older.
    std::string searchedPath = ModuleFileName(searched);
    unsigned long long searchedVersion = 0, systemVersion = 0;
    bool older = versions.loaded && versions.FileVersion(searchedPath.c_str(), searchedVersion) &&
                 versions.FileVersion(systemPath, systemVersion) && searchedVersion < systemVersion;
    chosen = older ? system : searched;
    ::FreeLibrary(older ? searched : system);
  }
  if (chosen) fileName = ModuleFileName(chosen);
  return chosen;
}

void* LoadInstallerLibrary(std::string& fileName) {
  return LoadNewerCopy("odbccp32.dll", "odbccp32.bad", fileName);
}

std::string ProgramFileName() {
  std::string name = ModuleFileName(nullptr);
  return name.empty() ? std::string("the program") : name;
}

long LoadResourceString(int number, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  int n = ::LoadStringA(module ? module : ::GetModuleHandleA(nullptr), static_cast<UINT>(number),
                        buffer, static_cast<int>(size));
  if (n <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  return n;
}

void ShowMessage(const char* caption, const char* text) {
  ::MessageBoxA(nullptr, text ? text : "", caption ? caption : "",
                MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

Answer AskYesNo(const char* caption, const char* text) {
  // The question box of Windows setup programs: OK to go on, Cancel not to.
  return ::MessageBoxA(nullptr, text ? text : "", caption ? caption : "",
                       MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK
             ? Answer::kYes
             : Answer::kCancel;
}

bool PromptLine(const char*, const std::string&, bool, std::string&) {
  // Windows asks through dialogs only; there is no terminal to prompt on.
  return false;
}

void TidyDirectory(char* directory) {
  std::size_t n = std::strlen(directory);
  std::size_t start = 0;
  while (start < n && directory[start] == ' ') ++start;
  while (n > start && directory[n - 1] == ' ') --n;
  std::memmove(directory, directory + start, n - start);
  n -= start;
  directory[n] = '\0';
  if (n == 0)
    std::strcpy(directory, ".");
  else if (directory[n - 1] == '\\')
    directory[n - 1] = '\0';
}

LocalDate LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_s(&tm, &now);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace platform

// The dialog procedures, exported by the DLL (dlgDirectory 333, dlgSetup 334).
extern "C" {

// The procedure of the dialog DLGDIRECTORY. The creating call's parameter is
// the caller's 128-byte directory buffer, edited in place; the dialog ends
// with 1 for OK and 0 for Cancel.
INT_PTR CALLBACK dlgDirectory(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace platform;
  switch (message) {
    case WM_INITDIALOG: {
      char* directory = reinterpret_cast<char*>(lParam);
      ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      ::SendDlgItemMessageA(dialog, kDirectoryField, EM_LIMITTEXT, kDirectoryCapacity, 0);
      ::SetDlgItemTextA(dialog, kDirectoryField, directory ? directory : "");
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          char* directory = reinterpret_cast<char*>(::GetWindowLongPtrA(dialog, DWLP_USER));
          if (directory) {
            ReadField(dialog, kDirectoryField, directory, kDirectoryCapacity + 1);
            AnsiToOem(directory);
            TidyDirectory(directory);
          }
          ::EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          ::EndDialog(dialog, 0);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// The procedure of the dialog DLGSETUP. The creating call's parameter is the
// SetupDialogFields record: shown on initialisation, and on OK filled with
// the fields as typed (the database in the OEM set; ConfigDSN tidies them);
// the dialog ends with 1 for OK and 0 for Cancel.
INT_PTR CALLBACK dlgSetup(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace platform;
  struct Field {
    int id;
    std::string SetupDialogFields::*value;
    std::size_t capacity;
  };
  static constexpr Field kFields[] = {
      {kSetupNameField, &SetupDialogFields::name, SetupDialogFields::kNameCapacity},
      {kSetupDatabaseField, &SetupDialogFields::database, SetupDialogFields::kDatabaseCapacity},
      {kSetupHostField, &SetupDialogFields::remoteHost, SetupDialogFields::kHostCapacity},
      {kSetupPortField, &SetupDialogFields::remotePort, SetupDialogFields::kPortCapacity},
  };
  switch (message) {
    case WM_INITDIALOG: {
      const auto* fields = reinterpret_cast<const SetupDialogFields*>(lParam);
      ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      for (const Field& f : kFields) {
        ::SendDlgItemMessageA(dialog, f.id, EM_LIMITTEXT, f.capacity, 0);
        if (fields) ::SetDlgItemTextA(dialog, f.id, (fields->*f.value).c_str());
      }
      if (fields && fields->nameLocked) ::EnableWindow(::GetDlgItem(dialog, kSetupNameField), FALSE);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          auto* fields = reinterpret_cast<SetupDialogFields*>(::GetWindowLongPtrA(dialog, DWLP_USER));
          // Read into a copy first: without memory for it the dialog ends as
          // Cancel, the record untouched (no exception leaves the procedure).
          try {
            if (fields) {
              SetupDialogFields typed = *fields;
              for (const Field& f : kFields) {
                char text[SetupDialogFields::kDatabaseCapacity + 1];
                ReadField(dialog, f.id, text, static_cast<int>(f.capacity + 1));
                if (f.id == kSetupDatabaseField) AnsiToOem(text);
                typed.*f.value = text;
              }
              *fields = std::move(typed);
            }
          } catch (const std::bad_alloc&) {
            ::EndDialog(dialog, 0);
            return TRUE;
          }
          ::EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          ::EndDialog(dialog, 0);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // extern "C"

namespace platform {

namespace {

HINSTANCE ResourceModule() { return module ? module : ::GetModuleHandleA(nullptr); }

}  // namespace

bool RunDirectoryDialog(void* parentWindow, char* directory) {
  return ::DialogBoxParamA(ResourceModule(), "DLGDIRECTORY", static_cast<HWND>(parentWindow),
                           dlgDirectory, reinterpret_cast<LPARAM>(directory)) == 1;
}

bool RunSetupDialog(void* parentWindow, SetupDialogFields& fields) {
  // dlgSetup writes the fields only on OK.
  return ::DialogBoxParamA(ResourceModule(), "DLGSETUP", static_cast<HWND>(parentWindow), dlgSetup,
                           reinterpret_cast<LPARAM>(&fields)) == 1;
}

}  // namespace platform
