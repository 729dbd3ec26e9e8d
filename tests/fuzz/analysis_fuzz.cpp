// libFuzzer target over ParseStatement followed by semantic analysis and plan
// preparation against the SQL tests' fixture database (written once into a
// scratch folder): every text either fails with a code or yields an analysed
// tree; tables are opened and closed with it, and nothing may leak, crash or
// read past a buffer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "isam/isam.h"
#include "sql/analysis.h"
#include "sql/parse_tree.h"
#include "sql/parser.h"
#include "sql/plan.h"
#include "sql_fixtures.h"

namespace {

char folderName[4096];
std::unique_ptr<ISAMDatabase> database;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

ISAMDatabase& Database() {
  if (!database) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "meridola-analysis-fuzz-XXXXXX").string();
    if (pattern.size() >= sizeof folderName || !::mkdtemp(pattern.data())) std::abort();
    std::memcpy(folderName, pattern.c_str(), pattern.size() + 1);
    WriteSqlFixtures(folderName);
    char message[512] = {};
    if (ISAMOpenDatabase(folderName, "", "", "", database, message) != 0) std::abort();
    std::atexit([] {
      ISAMCloseDatabase(database);
      std::error_code ec;
      std::filesystem::remove_all(folderName, ec);
    });
  }
  return *database;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 14) return 0;
  ISAMDatabase& db = Database();
  const char* text = reinterpret_cast<const char*>(data);
  char errorArg[256] = {};
  char errorText[512] = {};
  std::unique_ptr<ParseTree> tree;
  if (ParseStatement(errorArg, &db, text, static_cast<std::int32_t>(size), tree) != 0) {
    Check(tree == nullptr);
    return 0;
  }
  Check(tree != nullptr);
  const int rc = AnalyseStatement(errorArg, errorText, *tree, 0);
  Check(std::memchr(errorArg, '\0', sizeof errorArg) != nullptr);
  Check(std::memchr(errorText, '\0', sizeof errorText) != nullptr);
  if (rc == 0) PreparePlan(*tree, 0);
  FreeTree(*tree);
  return 0;
}
