// The Win32 platform layer under Wine: temporary files named "LEM...", byte
// files, names ending in "." and device names, the directory search and the table list over it, case-blind
// lookups and comparisons, the character-set conversion and the directory
// tidying.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "platform/env.h"
#include "wine_check.h"

namespace {

// The "\\?\" form of a full path, as wide text.
std::wstring Verbatim(const std::string& path) {
  std::wstring wide(path.size(), L'\0');
  for (std::size_t i = 0; i < path.size(); ++i) wide[i] = static_cast<unsigned char>(path[i]);
  return L"\\\\?\\" + wide;
}

// Names ending in "." (made through the "\\?\" form, as a copy from Linux
// keeps them) open, resolve case-blind and are listed by their own names;
// device names are refused at once, whatever their case or extension.
void DotsAndDevices(const std::string& dir) {
  ::CreateDirectoryA(dir.c_str(), nullptr);
  HANDLE made = ::CreateFileW(Verbatim(dir + "\\dht.").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  CHECK(made != INVALID_HANDLE_VALUE, "cannot make dht.");
  DWORD written = 0;
  ::WriteFile(made, "dot", 3, &written, nullptr);
  ::CloseHandle(made);
  for (const char* name : {"dht.", "DHT."}) {
    std::string found;
    CHECK(platform::ResolvePath(dir + "\\" + name, found) && found == dir + "\\" + name,
          "%s not found (%s)", name, found.c_str());
    int f = platform::OpenFile((dir + "\\" + name).c_str(), false);
    char text[4] = {};
    CHECK(f != -1 && platform::ReadFile(f, text, 3) == 3 && std::strcmp(text, "dot") == 0,
          "%s: open %d, read \"%s\"", name, f, text);
    platform::CloseFile(f);
  }
  std::string found;
  CHECK(!platform::ResolvePath(dir + "\\dht", found), "dht found without its dot");
  auto search = platform::SearchDirectory(dir, "");
  std::string name, names;
  while (search && search->Next(name))
    if (name != "." && name != "..") names += " " + name;
  CHECK(names == " dht.", "listed%s", names.c_str());

  for (const char* device : {"COM1", "AUX", "NUL", "CON", "com1.", "aux.dbf", "Nul .x", "LPT3",
                             "CONIN$", "\\\\.\\NUL"}) {
    const std::string path = device[0] == '\\' ? std::string(device) : dir + "\\" + device;
    const DWORD start = ::GetTickCount();
    CHECK(platform::OpenFile(path.c_str(), false) == -1, "%s opened", device);
    CHECK(!platform::ResolvePath(path, found), "%s resolved", device);
    CHECK(::GetTickCount() - start < 1000, "%s took %lu ms", device, ::GetTickCount() - start);
  }
  // Names that only begin like devices are files as any other.
  for (const char* file : {"COM10", "console", "auxi.dbf"}) {
    int f = platform::CreateFileForWriting((dir + "\\" + file).c_str());
    CHECK(f != -1, "cannot make %s", file);
    platform::CloseFile(f);
    f = platform::OpenFile((dir + "\\" + file).c_str(), false);
    CHECK(f != -1, "%s refused", file);
    platform::CloseFile(f);
    ::DeleteFileA((dir + "\\" + file).c_str());
  }
  ::DeleteFileW(Verbatim(dir + "\\dht.").c_str());
  ::RemoveDirectoryA(dir.c_str());
}

// The names in a folder.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((dir + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0)
      names.push_back(data.cFileName);
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return names;
}

// Temporary files in the folder of TMP (here a folder of the test's own):
// "LEM<hex>.tmp" while open, gone with their handles; a missing folder and
// one whose path leaves no room for a name fail alike, at once.
void TempFiles(const std::string& dir) {
  ::CreateDirectoryA(dir.c_str(), nullptr);
  ::SetEnvironmentVariableA("TMP", dir.c_str());
  int fa = platform::CreateTempFile();
  int fb = platform::CreateTempFile();
  CHECK(fa != -1 && fb != -1, "CreateTempFile failed");
  std::vector<std::string> names = Names(dir);
  CHECK(names.size() == 2, "%zu files while open", names.size());
  for (const std::string& name : names)
    CHECK(name.rfind("LEM", 0) == 0 && name.size() > 7 &&
              _stricmp(name.c_str() + name.size() - 4, ".tmp") == 0,
          "name %s", name.c_str());

  // Written, sought and read back through the same handle.
  const char data[] = "0123456789";
  CHECK(platform::WriteFile(fa, data, 10) == 10, "write");
  CHECK(platform::SeekFile(fa, 0, 2) == 10, "seek to end");
  CHECK(platform::SeekFile(fa, 3, 0) == 3, "seek");
  char back[8] = {};
  CHECK(platform::ReadFile(fa, back, 4) == 4 && std::memcmp(back, "3456", 4) == 0, "read %s", back);
  CHECK(platform::ReadFile(fa, back, 8) == 3, "read to the end");
  CHECK(platform::ReadFile(fa, back, 8) == 0, "read past the end");
  CHECK(platform::TruncateFile(fa, 4) && platform::SeekFile(fa, 0, 2) == 4, "truncate");
  platform::CloseFile(fa);
  platform::CloseFile(fb);
  CHECK(Names(dir).empty(), "temporary files left after closing");

  ::SetEnvironmentVariableA("TMP", (dir + "\\missing").c_str());
  CHECK(platform::CreateTempFile() == -1, "a temporary file in a missing folder");
  // 258 characters: GetTempFileName's own limit was passed here.
  std::string deep = dir + "\\";
  deep += std::string(258 - deep.size(), 'd');
  ::SetEnvironmentVariableA("TMP", deep.c_str());
  CHECK(platform::CreateTempFile() == -1, "a temporary file under a %zu-character folder", deep.size());
  ::SetEnvironmentVariableA("TMP", dir.c_str());
  ::RemoveDirectoryA(dir.c_str());
}

void Files(const std::string& dir) {
  ::CreateDirectoryA(dir.c_str(), nullptr);
  for (const char* n : {"Roads.DBF", "rivers.dbf", "notes.dbfx", "readme.txt"}) {
    int f = platform::CreateFileForWriting((dir + "\\" + n).c_str());
    CHECK(f != -1, "create %s", n);
    platform::WriteFile(f, "x", 1);
    platform::CloseFile(f);
  }
  // Opening for reading, and a missing file.
  int f = platform::OpenFile((dir + "\\readme.txt").c_str(), false);
  CHECK(f != -1, "open");
  char c = 0;
  CHECK(platform::ReadFile(f, &c, 1) == 1 && c == 'x', "read");
  CHECK(platform::WriteFile(f, "y", 1) == -1, "a file opened for reading took a write");
  platform::CloseFile(f);
  CHECK(platform::OpenFile((dir + "\\none.txt").c_str(), false) == -1, "opened a missing file");

  // Names are found without regard to case.
  std::string found;
  CHECK(platform::ResolvePath(dir + "\\ROADS.dbf", found), "ROADS.dbf not found");
  CHECK(!platform::ResolvePath(dir + "\\roads", found), "found a missing name");

  // The table list: names ending in .DBF, in either case, and no others.
  auto search = platform::SearchDirectory(dir, ".DBF");
  CHECK(search != nullptr, "search");
  std::vector<std::string> names;
  std::string name;
  while (search && search->Next(name)) names.push_back(name);
  CHECK(names.size() == 2, "%zu names", names.size());
  for (const std::string& n : names)
    CHECK(n == "Roads.DBF" || n == "rivers.dbf", "listed %s", n.c_str());
  auto none = platform::SearchDirectory(dir, ".XYZ");
  CHECK(none != nullptr && !none->Next(name), "a search without matches");
  CHECK(platform::SearchDirectory(dir + "\\missing", ".DBF") == nullptr, "searched a missing folder");

  // The table list over that search: names without the extension, matched
  // by a LIKE pattern without regard to case.
  std::unique_ptr<ISAMDatabase> database;
  char message[512];
  CHECK(ISAMOpenDatabase(dir.c_str(), "", "", "", database, message) == 0, "open database");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"%", {"Roads", "rivers"}},
      {"R%", {"Roads", "rivers"}},
      {"riv_rs", {"rivers"}},
      {"notes", {}},
  };
  for (const Case& k : cases) {
    std::unique_ptr<ISAMTableList> list;
    CHECK(ISAMOpenTableList(*database, k.pattern, -1, list) == 0, "open list %s", k.pattern);
    std::vector<std::string> tables;
    char table[64];
    while (list && ISAMNextTableName(*list, table) == 0) tables.push_back(table);
    ISAMCloseTableList(list);
    std::sort(tables.begin(), tables.end());
    std::vector<std::string> expected = k.names;
    std::sort(expected.begin(), expected.end());
    std::string got;
    for (const std::string& t : tables) got += " " + t;
    CHECK(tables == expected, "%s listed%s", k.pattern, got.c_str());
  }
  ISAMCloseDatabase(database);

  for (const char* n : {"Roads.DBF", "rivers.dbf", "notes.dbfx", "readme.txt"})
    platform::DeleteFile((dir + "\\" + n).c_str());
  ::RemoveDirectoryA(dir.c_str());
}

void Texts() {
  CHECK(platform::EqualNoCase("Select", "SELECT"), "EqualNoCase");
  CHECK(!platform::EqualNoCase("SELECT", "SELECTS"), "EqualNoCase of different lengths");
  CHECK(platform::EqualNoCaseN("fromage", "FROM", 4), "EqualNoCaseN");
  CHECK(!platform::EqualNoCaseN("fro", "FROM", 4), "EqualNoCaseN of a shorter text");
  CHECK(platform::CompareText("abc", 3, "abd", 3) < 0, "abc < abd");
  CHECK(platform::CompareText("abc", 3, "abc", 3) == 0, "abc = abc");
  CHECK(platform::CompareText("abcd", 4, "abc", 3) > 0, "abcd > abc");
  // The locale's collation, not byte order: "a" sorts before "B".
  CHECK(platform::CompareText("a", 1, "B", 1) < 0, "a < B");
  CHECK(platform::TextToDouble(" -1.5e2") == -150.0, "TextToDouble");

  // OEM and ANSI agree on ASCII; both directions round-trip it.
  char text[] = "C:\\Data 1";
  platform::AnsiToOem(text);
  platform::OemToAnsi(text);
  CHECK(std::strcmp(text, "C:\\Data 1") == 0, "round trip gave %s", text);

  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {
      {" C:\\data\\ ", "C:\\data"},
      {"C:\\data\\\\", "C:\\data\\"},  // one backslash only
      {"   ", "."},
      {"", "."},
      {"\\", ""},  // the one backslash goes even when it is all
  };
  for (const Case& k : cases) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s", k.typed);
    platform::TidyDirectory(buf);
    CHECK(std::strcmp(buf, k.kept) == 0, "\"%s\" became \"%s\"", k.typed, buf);
  }
  CHECK(platform::kPathSeparator == '\\', "separator");
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  char temp[MAX_PATH + 1];
  ::GetTempPathA(sizeof temp, temp);
  TempFiles(std::string(temp) + "meridola_platform_temp");
  Files(std::string(temp) + "meridola_platform_test");
  DotsAndDevices(std::string(temp) + "meridola_platform_dots");
  Texts();
  std::printf("platform: %s\n", failures == 0 ? "all checks held" : "FAILED");
  return failures == 0 ? 0 : 1;
}
