// POSIX implementation of the platform interface.
#include "platform/env.h"

#include <dirent.h>
#include <limits.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {

// Carries out the platform interface with POSIX calls: file access by descriptor, memory mappings,
// directory listing, shared libraries, terminal questions and the local time. Names are matched
// without regard to ASCII case by EqualNoCase, on which both ResolvePath and the directory search
// rely. Mappings are handed out through MappedBytes, which unmaps them when it is destroyed or
// assigned over. The dialogs become questions on a Terminal object that opens /dev/tty for the
// length of one call, and without a terminal they end as cancelled.
const char kPathSeparator = '/';

namespace {

// Folds A to Z only, whatever the locale. The unsigned parameter keeps bytes above 0x7F from
// turning negative, so they compare as plain byte values.
int Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Owns the DIR handle it is given and closes it on destruction. Names come in the order readdir
// yields them, unsorted.
class PosixDirectorySearch final : public DirectorySearch {
 public:
  PosixDirectorySearch(DIR* dir, std::string suffix) : dir_(dir), suffix_(std::move(suffix)) {}
  ~PosixDirectorySearch() override { ::closedir(dir_); }
  bool Next(std::string& name) override {
    while (dirent* entry = ::readdir(dir_)) {
      std::size_t n = std::strlen(entry->d_name);
      // A name shorter than the suffix must be skipped first, or the pointer below would start
      // before the name. With "table.dbf" and ".dbf" the comparison starts at 9 - 4 = 5.
      if (n < suffix_.size()) continue;
      if (!EqualNoCase(entry->d_name + n - suffix_.size(), suffix_.c_str())) continue;
      name = entry->d_name;
      return true;
    }
    return false;
  }

 private:
  DIR* dir_;
  std::string suffix_;
};

// The controlling terminal, opened for one question; null when there is none.
struct Terminal {
  FILE* in = nullptr;
  FILE* out = nullptr;
  Terminal() {
    // O_NOCTTY keeps the open from making this the controlling terminal of the process.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    in = ::fdopen(fd, "r+");
    if (!in) {
      ::close(fd);
      return;
    }
    // Both members name one stream, so the destructor closes it once, through in.
    out = in;
  }
  ~Terminal() {
    if (in) std::fclose(in);
  }
  // Tells an empty answer from no answer: Enter alone gives true with an empty line, end of input
  // before any character gives false. Text cut off by end of input still counts as a line. The
  // newline is not stored.
  bool ReadLine(std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
      any = true;
      if (c == '\n') return true;
      line.push_back(static_cast<char>(c));
    }
    return any && !line.empty();
  }
};

}  // namespace

bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
    // The bytes were just found equal, so a terminator in a means one in b as well.
    if (*a == '\0') return true;
  }
}

// Compares at most n bytes and stops early where both strings end; n of 0 gives true.
bool EqualNoCaseN(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

// Orders by unsigned byte value, and a text that is a prefix of the other comes first: "ab"
// against "abc" gives -1. Only the sign of the result has meaning.
int CompareText(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
  std::size_t n = aLength < bLength ? aLength : bLength;
  int c = n ? std::memcmp(a, b, n) : 0;
  if (c != 0) return c;
  return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

double TextToDouble(const char* text) {
  // Created once and kept for the life of the process. With it "1.5" reads as 1.5 even when the
  // program has set a locale with a decimal comma; the fallback follows the current locale.
  static const locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return c_locale ? ::strtod_l(text, nullptr, c_locale) : std::strtod(text, nullptr);
}

// An exact match wins; otherwise the folder is scanned for a name that differs only in case. Only
// the last part of the path is matched this way, the folder must be spelled exactly. For
// "/data/A.DBF" the folder is "/data", the leaf "A.DBF", and an entry "a.dbf" gives "/data/a.dbf".
// If several entries match, the first one read is taken; on failure found is unchanged.
bool ResolvePath(const std::string& path, std::string& found) {
  if (Exists(path)) {
    found = path;
    return true;
  }
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty()) return false;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* entry = ::readdir(d)) {
    if (EqualNoCase(entry->d_name, leaf.c_str())) {
      found = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + entry->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

// Only regular files are opened. Opening a FIFO waits for its other end
// (for ever, when there is none) and a device may act on being opened, so
// the kind is looked at first, the open itself never blocks, and the kind is
// looked at again on what was really opened.
int OpenFile(const char* path, bool forWriting) {
  struct stat info;
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const int file = ::open(path, (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return -1;
  const int flags = ::fcntl(file, F_GETFL);
  // The order matters: flags must be known to be valid before they are written back without
  // O_NONBLOCK, which was needed for the open alone.
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(file);
    return -1;
  }
  return file;
}

int CreateFileForWriting(const char* path) {
  return ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Returns the bytes read, which may be fewer than asked for, 0 at end of file and -1 on failure.
long ReadFile(int file, void* buffer, std::size_t length) {
  return static_cast<long>(::read(file, buffer, length));
}

// Leaves the file position alone, so it can be mixed with ReadFile and SeekFile on the same
// descriptor.
long ReadFileAt(int file, void* buffer, std::size_t length, std::int64_t offset) {
  return static_cast<long>(::pread(file, buffer, length, static_cast<off_t>(offset)));
}

long WriteFile(int file, const void* buffer, std::size_t length) {
  return static_cast<long>(::write(file, buffer, length));
}

// 0 counts from the start, 1 from the current position, and any other value from the end.
std::int64_t SeekFile(int file, std::int64_t offset, int whence) {
  int w = whence == 0 ? SEEK_SET : (whence == 1 ? SEEK_CUR : SEEK_END);
  return static_cast<std::int64_t>(::lseek(file, static_cast<off_t>(offset), w));
}

void CloseFile(int file) {
  if (file >= 0) ::close(file);
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  // Without this test a self-assignment would unmap the pages and then keep the pointer to them.
  if (this != &other) {
    if (data_) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedBytes::~MappedBytes() {
  if (data_) ::munmap(data_, size_);
}

bool MapFile(int file, std::size_t length, MappedBytes& out) {
  // Drops whatever mapping out held before, so it is empty on every failing return.
  out = MappedBytes();
  if (file < 0 || length == 0) return false;
  // Private pages are copied on write: the caller may change the bytes in memory and the file
  // stays as it is.
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, file, 0);
  if (p == MAP_FAILED) return false;
  out.data_ = static_cast<unsigned char*>(p);
  out.size_ = length;
  return true;
}

bool AllocatePages(std::size_t length, MappedBytes& out) {
  out = MappedBytes();
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  if (length < 2 * kLargePage) return false;
  // Below four large pages, rounding up to a large page could touch half
  // as much again: the length is rounded to ordinary pages instead, and the
  // system backs only the large pages that lie wholly within it with large
  // pages (measured on a 6.6 MB table's open: 0.41-0.45 ms in ordinary
  // pages, 0.35-0.38 ms so).
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t rounded = length < 4 * kLargePage ? (length + page - 1) / page * page
                                                      : (length + kLargePage - 1) & ~(kLargePage - 1);
  // Mapped a large page longer than needed, then cut to a large-page
  // boundary at both ends.
  void* p = ::mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  auto* start = static_cast<unsigned char*>(p);
  const std::size_t head = (kLargePage - reinterpret_cast<std::uintptr_t>(start) % kLargePage) % kLargePage;
  if (head != 0) ::munmap(start, head);
  if (kLargePage - head != 0) ::munmap(start + head + rounded, kLargePage - head);
  ::madvise(start + head, rounded, MADV_HUGEPAGE);
  out.data_ = start + head;
  out.size_ = rounded;
  return true;
#else
  (void)length;
  return false;
#endif
}

bool MapPages(std::size_t length, MappedBytes& out) {
  out = MappedBytes();
  if (length == 0) return false;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t rounded = (length + page - 1) / page * page;
  void* p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  out.data_ = static_cast<unsigned char*>(p);
  out.size_ = rounded;
  return true;
}

bool OfferPages(MappedBytes& bytes) {
#ifdef MADV_FREE
  return bytes.data() != nullptr && ::madvise(bytes.data(), bytes.size(), MADV_FREE) == 0;
#else
  (void)bytes;
  return false;
#endif
}

std::size_t ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

// A length beyond the end extends the file with zero bytes. The file position does not move.
bool TruncateFile(int file, std::int64_t length) {
  return length >= 0 && ::ftruncate(file, static_cast<off_t>(length)) == 0;
}

bool DeleteFile(const char* path) { return ::unlink(path) == 0; }

int CreateTempFile() {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  // A folder whose path leaves no room for a file name in it fails here, as
  // a missing one does, before the system is asked.
  std::string pattern = std::string(dir) + "/LEMXXXXXX";
  if (pattern.size() >= PATH_MAX) return -1;
#ifdef O_TMPFILE
  // A file made without a name: nothing is ever left in the folder, however
  // the process ends. A folder whose file system cannot make one answers
  // EISDIR or EOPNOTSUPP (EINVAL on some), and gets a named file below.
  const int unnamed = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
  if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) return -1;
#endif
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());  // creates with mode 0600
  if (fd < 0) return -1;
  // The name goes at once; the descriptor keeps the file. (Should the
  // system refuse, the file still serves; only its name is left behind. A
  // process killed between the two calls leaves the name too, which the
  // unnamed file above cannot.)
  ::unlink(buf.data());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// Returns null when the directory cannot be opened; an empty name means the current one.
std::unique_ptr<DirectorySearch> SearchDirectory(const std::string& directory, const char* suffix) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return nullptr;
  return std::make_unique<PosixDirectorySearch>(dir, suffix);
}

void OemToAnsi(char*) {}
void AnsiToOem(char*) {}

// RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call.
void* LoadSharedLibrary(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* FindSymbol(void* library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

// Tries the versioned name first; fileName receives the name that loaded, not a full path, and is
// unchanged on failure.
void* LoadInstallerLibrary(std::string& fileName) {
  for (const char* name : {"libodbcinst.so.2", "libodbcinst.so"}) {
    if (void* library = LoadSharedLibrary(name)) {
      fileName = name;
      return library;
    }
  }
  return nullptr;
}

std::string ProgramFileName() {
  char name[4096];
  std::string result = "the program";
  if (FILE* f = std::fopen("/proc/self/comm", "r")) {
    if (std::fgets(name, sizeof name, f)) {
      name[std::strcspn(name, "\n")] = '\0';
      result = name;
    }
    std::fclose(f);
  }
  return result;
}

void KeepModuleHandle(void*) {}

long LoadResourceString(int, char* buffer, std::size_t size) {
  if (size) buffer[0] = '\0';
  return -1;
}

void ShowMessage(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
}

Answer AskYesNo(const char* caption, const char* text) {
  Terminal tty;
  if (!tty.in) return Answer::kCancel;
  std::fprintf(tty.out, "%s: %s (y/n) ", caption ? caption : "", text ? text : "");
  // The prompt has no newline, so it must be flushed to appear, and the shared stream needs the
  // flush before it turns from writing to reading.
  std::fflush(tty.out);
  std::string line;
  if (!tty.ReadLine(line)) return Answer::kCancel;
  if (!line.empty() && (line[0] == 'y' || line[0] == 'Y')) return Answer::kYes;
  if (!line.empty() && (line[0] == 'n' || line[0] == 'N')) return Answer::kNo;
  return Answer::kCancel;
}

// False means cancelled and leaves answer unchanged. An empty line takes current when keepOnEmpty
// is set and otherwise cancels.
bool PromptLine(const char* question, const std::string& current, bool keepOnEmpty,
                std::string& answer) {
  Terminal tty;
  if (!tty.in) return false;
  if (current.empty())
    std::fprintf(tty.out, "%s ", question);
  else
    std::fprintf(tty.out, "%s [%s] ", question, current.c_str());
  std::fflush(tty.out);
  std::string line;
  if (!tty.ReadLine(line)) return false;
  if (line.empty()) {
    if (!keepOnEmpty) return false;
    answer = current;
    return true;
  }
  answer = line;
  return true;
}

// Edits in place: "  /data/ " becomes "/data". Blanks alone become ".", so the buffer needs room
// for two bytes even when it holds an empty string.
void TidyDirectory(char* directory) {
  std::size_t n = std::strlen(directory);
  std::size_t start = 0;
  while (start < n && directory[start] == ' ') ++start;
  while (n > start && directory[n - 1] == ' ') --n;
  std::memmove(directory, directory + start, n - start);
  n -= start;
  directory[n] = '\0';
  if (n == 0) {
    std::strcpy(directory, ".");
  } else if (n > 1 && directory[n - 1] == kPathSeparator) {
    // A lone separator names the root folder and stays.
    directory[n - 1] = '\0';
  }
}

bool RunDirectoryDialog(void*, char* directory) {
  std::string answer;
  if (!PromptLine("Please enter database directory:", directory, false, answer)) return false;
  // The caller's buffer must hold 128 bytes; a longer answer is cut to 127 characters.
  std::snprintf(directory, 128, "%s", answer.c_str());
  TidyDirectory(directory);
  return true;
}

bool RunSetupDialog(void*, SetupDialogFields& fields) {
  Terminal tty;
  if (!tty.in) return false;
  std::fprintf(tty.out, "Setup (press Enter to keep a value)\n");
  struct Field {
    const char* label;
    std::string* value;
    std::size_t capacity;
    bool editable;
  };
  const Field order[] = {
      {"Data Source", &fields.name, SetupDialogFields::kNameCapacity, !fields.nameLocked},
      {"Database", &fields.database, SetupDialogFields::kDatabaseCapacity, true},
      {"Host", &fields.remoteHost, SetupDialogFields::kHostCapacity, true},
      {"Port", &fields.remotePort, SetupDialogFields::kPortCapacity, true},
  };
  // Answers are gathered first so that Cancel halfway leaves every field as
  // it was.
  std::string answers[4];
  for (int i = 0; i < 4; ++i) {
    const Field& f = order[i];
    // Starting from the current value means a locked field or an empty answer is written back
    // unchanged.
    answers[i] = *f.value;
    if (!f.editable) {
      std::fprintf(tty.out, "%s: %s\n", f.label, f.value->c_str());
      continue;
    }
    std::fprintf(tty.out, "%s [%s]: ", f.label, f.value->c_str());
    std::fflush(tty.out);
    std::string line;
    if (!tty.ReadLine(line)) return false;
    if (!line.empty()) answers[i] = line.substr(0, f.capacity);
  }
  for (int i = 0; i < 4; ++i) *order[i].value = answers[i];
  return true;
}

LocalDate LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace platform
