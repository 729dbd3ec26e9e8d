// The Win32 platform layer under Wine: temporary files named "LEM...", byte
// files, the directory search and the table list over it, case-blind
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

bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void TempFiles() {
  char tempDir[MAX_PATH + 1];
  ::GetTempPathA(sizeof tempDir, tempDir);
  std::string a, b;
  int fa = platform::CreateTempFile(a);
  int fb = platform::CreateTempFile(b);
  CHECK(fa != -1 && fb != -1, "CreateTempFile failed");
  // In the temporary folder, named LEM<hex>.tmp, two calls never alike.
  std::string name = a.substr(a.find_last_of('\\') + 1);
  CHECK(a.rfind(tempDir, 0) == 0, "%s is not in %s", a.c_str(), tempDir);
  CHECK(name.rfind("LEM", 0) == 0 && name.size() > 7 &&
            _stricmp(name.c_str() + name.size() - 4, ".tmp") == 0,
        "name %s", name.c_str());
  CHECK(a != b, "two temporary files share the name %s", a.c_str());
  CHECK(Exists(a), "%s was not created", a.c_str());

  // Written, sought and read back through the same handle.
  const char data[] = "0123456789";
  CHECK(platform::WriteFile(fa, data, 10) == 10, "write");
  CHECK(platform::SeekFile(fa, 0, 2) == 10, "seek to end");
  CHECK(platform::SeekFile(fa, 3, 0) == 3, "seek");
  char back[8] = {};
  CHECK(platform::ReadFile(fa, back, 4) == 4 && std::memcmp(back, "3456", 4) == 0, "read %s", back);
  CHECK(platform::ReadFile(fa, back, 8) == 3, "read to the end");
  CHECK(platform::ReadFile(fa, back, 8) == 0, "read past the end");
  platform::CloseFile(fa);
  platform::CloseFile(fb);
  CHECK(platform::DeleteFile(a.c_str()) && !Exists(a), "%s not deleted", a.c_str());
  CHECK(platform::DeleteFile(b.c_str()) && !Exists(b), "%s not deleted", b.c_str());
  CHECK(!platform::DeleteFile(a.c_str()), "deleting a deleted file succeeded");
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
  TempFiles();
  Files(std::string(temp) + "meridola_platform_test");
  Texts();
  std::printf("platform: %s\n", failures == 0 ? "all checks held" : "FAILED");
  return failures == 0 ? 0 : 1;
}
