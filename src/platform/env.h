// What the engine needs of the operating system, and nothing more. One
// implementation per platform (posix/, win32/); the build picks one. No
// platform type appears here, so every other folder stays portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// A file that included the Windows headers first has DeleteFile, OemToAnsi
// and AnsiToOem as their macros for other functions; this interface's keep
// their own names.
#if defined(_WIN32)
#undef DeleteFile
#undef OemToAnsi
#undef AnsiToOem
#endif

namespace platform {

// Separator between the database directory and a table name.
extern const char kPathSeparator;

// ---- Names -----------------------------------------------------------------

// ASCII-case-blind equality of two NUL-terminated texts (keywords, names,
// cursor and data source names). Only equality is ever asked of it.
bool EqualNoCase(const char* a, const char* b);
// Same for the first n bytes of each (texts shorter than n end at their NUL).
bool EqualNoCaseN(const char* a, const char* b, std::size_t n);
// Collation used for comparing character values: <0, 0 or >0.
int CompareText(const char* a, std::size_t aLength, const char* b, std::size_t bLength);

// The C library's text-to-double conversion (leading blanks, sign, digits,
// exponent), always with "." as the decimal point whatever locale the
// application has set.
double TextToDouble(const char* text);

// ---- Files -----------------------------------------------------------------

// Finds the file a path names: the path itself when it exists, else (on a file
// system that tells letter case apart) a file of the same directory whose name
// matches without regard to case. Returns false when neither exists.
bool ResolvePath(const std::string& path, std::string& found);

// Byte-level file access through small integer handles; -1 is "no file".
// OpenFile opens regular files only, and never waits: a directory, a device
// or a FIFO gives -1 at once.
int OpenFile(const char* path, bool forWriting);   // -1 on failure
int CreateFileForWriting(const char* path);        // truncates; -1 on failure
long ReadFile(int file, void* buffer, std::size_t length);         // -1 on failure
// Reads at offset without using or moving the file's position, so that two
// threads may read different parts of one file at once; 0 at the end of the
// file, -1 on failure.
long ReadFileAt(int file, void* buffer, std::size_t length, std::int64_t offset);
long WriteFile(int file, const void* buffer, std::size_t length);  // -1 on failure
std::int64_t SeekFile(int file, std::int64_t offset, int whence);  // whence: 0 set, 1 cur, 2 end
void CloseFile(int file);
// The first bytes of an open file mapped into memory, copy-on-write: the
// process may change them in memory without changing the file. Unmapped when
// the object goes; empty after a failed MapFile.
class MappedBytes {
 public:
  MappedBytes() = default;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  MappedBytes(MappedBytes&& other) noexcept { *this = std::move(other); }
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  ~MappedBytes();
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  friend bool MapFile(int file, std::size_t length, MappedBytes& out);
  friend bool AllocatePages(std::size_t length, MappedBytes& out);
  friend bool MapPages(std::size_t length, MappedBytes& out);
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};
// Maps the first length (> 0) bytes of a file opened for reading; false when
// the platform cannot, and the caller reads the bytes instead.
bool MapFile(int file, std::size_t length, MappedBytes& out);
// At least length (> 0) bytes of fresh private memory for a big file's
// bytes to be read into, in the system's large pages where it offers them
// (a page fault per 2 MiB rather than per 4 KiB); freed when the object goes.
// From 4 MiB; below 8 MiB only the whole large pages within length are
// large, the rest of it in pages of the ordinary size, so that no more is
// touched than length. False when the platform does not offer them or
// length is smaller: the caller allocates the memory itself.
bool AllocatePages(std::size_t length, MappedBytes& out);
// At least length (> 0) bytes of fresh private memory mapped for the caller
// alone, in pages of the ordinary size: memory that OfferPages can offer
// back, for memory too small for large pages that is kept to be read into
// again. False where the platform does not map such memory: the caller
// allocates it itself.
bool MapPages(std::size_t length, MappedBytes& out);
// Tells the system that the contents of memory from AllocatePages or
// MapPages are no longer needed: it may take the pages back whenever it
// wants memory, without writing them anywhere, and a page it took reads as
// zeros when touched next, while one written first stays. The mapping
// stays. False where the platform cannot: the caller lets the memory go
// instead.
bool OfferPages(MappedBytes& bytes);
// The processors this process may run on (at least 1).
std::size_t ProcessorsAvailable();
// Cuts (or extends with zeros) an open, writable file to length bytes.
bool TruncateFile(int file, std::int64_t length);
bool DeleteFile(const char* path);

// Creates a new, empty temporary file in the temporary directory, readable
// and writable through the handle returned, by the owner only, and gone with
// its last handle however the process ends (also killed): on POSIX it has no
// name once this returns (made nameless, or unlinked at once); on Windows it
// is "LEM<hex>.tmp", deleted by the system when closed. Everything done with
// it goes through the handle. -1 on failure, also when the directory's path
// is too long for a file name in it.
int CreateTempFile();

// Search of a directory for file names ending in a suffix (case-blind),
// e.g. ".DBF". Next() returns false when no name is left.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  virtual bool Next(std::string& name) = 0;
};
// Null when the directory cannot be read.
std::unique_ptr<DirectorySearch> SearchDirectory(const std::string& directory, const char* suffix);

// Converts a NUL-terminated text in place between the OEM and the ANSI
// character sets (file names come in the OEM set, dialogs give ANSI); where
// the platform has one character set these change nothing.
void OemToAnsi(char* text);
void AnsiToOem(char* text);

// ---- Dynamic loading -------------------------------------------------------

// A loaded library; null when it cannot be loaded. Libraries are never
// unloaded: the driver keeps what it loads for the life of the process.
void* LoadSharedLibrary(const char* name);
void* FindSymbol(void* library, const char* name);

// The platform's ODBC installer library (odbccp32.dll on Windows, chosen
// between the copy on the search path and the system directory's copy by
// file version; unixODBC's libodbcinst elsewhere). Null when there is none;
// on success `fileName` names the file loaded.
void* LoadInstallerLibrary(std::string& fileName);

// The file name of the running program, for messages.
std::string ProgramFileName();

// ---- Resources -------------------------------------------------------------

// Keeps the driver's own module handle (DllMain, on process attach); its
// string table and dialog templates are read through it.
void KeepModuleHandle(void* module);

// Copies string resource `number` of the driver's own module, cut to
// size - 1 characters and terminated, into buffer; returns its length, or -1
// where the platform keeps no string resources (the caller then uses its
// compiled-in table). 0 with an empty buffer when the number has no string.
long LoadResourceString(int number, char* buffer, std::size_t size);

// ---- User interaction ------------------------------------------------------

// A modal message with only an OK button.
void ShowMessage(const char* caption, const char* text);

enum class Answer { kYes, kNo, kCancel };
// A modal yes/no question; Cancel when nobody can be asked. Windows shows it
// with OK (kYes) and Cancel buttons and the question icon.
Answer AskYesNo(const char* caption, const char* text);

// Asks for one line of text, showing `current`; returns false for Cancel
// (no way to ask, end of input). An empty answer keeps `current` when
// keepOnEmpty is set, else it is Cancel.
bool PromptLine(const char* question, const std::string& current, bool keepOnEmpty,
                std::string& answer);

// Tidies a directory typed by the user, in place: blanks before and after
// removed, an empty answer becomes ".", otherwise one trailing path
// separator is removed (on Linux not from "/" alone, the root folder).
void TidyDirectory(char* directory);

// The modal directory dialog, owned by parentWindow (may be null): shows the
// 128-byte buffer's text for editing and on OK leaves the tidied answer in
// it. Returns false for Cancel, or when nobody can be asked.
bool RunDirectoryDialog(void* parentWindow, char* directory);

// The fields of the data source setup dialog: what it shows and what it
// hands back. Plain text, no platform type. `nameLocked` shows the data
// source name without letting it be changed.
struct SetupDialogFields {
  static constexpr std::size_t kNameCapacity = 32;
  static constexpr std::size_t kDatabaseCapacity = 127;
  static constexpr std::size_t kHostCapacity = 63;
  static constexpr std::size_t kPortCapacity = 15;
  std::string name;
  std::string database;
  std::string remoteHost;
  std::string remotePort;
  bool nameLocked = false;
};

// The modal setup dialog (caption "Setup"), owned by parentWindow (the
// window handle the installer passed in; may be null). It shows each field
// with its current value and lets the user edit them, no field longer than
// its capacity (longer input is cut to it). On OK it returns true with each
// field holding the text as entered, untrimmed and unchecked: the caller
// tidies it. The database field comes back in the character set of file
// names (ANSI to OEM where the two differ). On Cancel, or when nobody can be
// asked (no terminal, end of input), it returns false and leaves the fields
// as they were. A platform with dialog templates shows "DLGSETUP" here over
// these fields; the terminal form of the exported procedure `dlgSetup`
// (connect/setup.cpp) is for platforms without them.
bool RunSetupDialog(void* parentWindow, SetupDialogFields& fields);

// ---- Time ------------------------------------------------------------------

struct LocalDate {
  int year, month, day, hour, minute, second;
};
LocalDate LocalNow();

}  // namespace platform
