#include "platform/env.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("meridola_env_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  fs::path dir_;
};

TEST_F(EnvTest, ResolvePathPrefersExactNameThenIgnoresCase) {
  Touch("FCS.");
  Touch("int.vdt");
  Touch("INT.VDT");
  std::string found;
  ASSERT_TRUE(platform::ResolvePath((dir_ / "int.vdt").string(), found));
  EXPECT_EQ(found, (dir_ / "int.vdt").string());
  ASSERT_TRUE(platform::ResolvePath((dir_ / "fcs.").string(), found));
  EXPECT_EQ(found, (dir_ / "FCS.").string());
  EXPECT_FALSE(platform::ResolvePath((dir_ / "fcs").string(), found));
}

TEST_F(EnvTest, DirectorySearchMatchesSuffixWithoutCase) {
  Touch("A.DBF");
  Touch("b.dbf");
  Touch("c.dbx");
  auto search = platform::SearchDirectory(dir_.string(), ".DBF");
  ASSERT_TRUE(search);
  std::vector<std::string> names;
  std::string name;
  while (search->Next(name)) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.DBF", "b.dbf"}));
  EXPECT_EQ(platform::SearchDirectory((dir_ / "missing").string(), ".DBF"), nullptr);
}

// Temporary files have no name from the start: nothing is left in the
// folder even while they are open, so a killed process leaves none.
TEST_F(EnvTest, TempFilesAreNamelessPrivateAndWritable) {
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved ? saved : "";
  ::setenv("TMPDIR", dir_.c_str(), 1);
  int fa = platform::CreateTempFile();
  int fb = platform::CreateTempFile();
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(fa, fb);
  EXPECT_TRUE(fs::is_empty(dir_));
  struct stat st;
  ASSERT_EQ(::fstat(fa, &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(platform::WriteFile(fa, "hello", 5), 5);
  EXPECT_EQ(platform::WriteFile(fb, "other", 5), 5);
  EXPECT_EQ(platform::SeekFile(fa, 1, 0), 1);
  char buf[4] = {};
  EXPECT_EQ(platform::ReadFile(fa, buf, 3), 3);
  EXPECT_STREQ(buf, "ell");
  EXPECT_TRUE(platform::TruncateFile(fa, 2));
  EXPECT_EQ(platform::SeekFile(fa, 0, 2), 2);
  EXPECT_FALSE(platform::TruncateFile(-1, 0));
  platform::CloseFile(fa);
  platform::CloseFile(fb);

  // A missing folder, and one whose path leaves no room for a name in it,
  // fail the same way, at once.
  ::setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  EXPECT_EQ(platform::CreateTempFile(), -1);
  ::setenv("TMPDIR", (dir_.string() + "/" + std::string(PATH_MAX, 'd')).c_str(), 1);
  EXPECT_EQ(platform::CreateTempFile(), -1);
  if (saved)
    ::setenv("TMPDIR", before.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(Env, CaseBlindEquality) {
  EXPECT_TRUE(platform::EqualNoCase("SeLeCt", "select"));
  EXPECT_FALSE(platform::EqualNoCase("select", "selec"));
  EXPECT_TRUE(platform::EqualNoCaseN("SQLx", "sqly", 3));
  EXPECT_FALSE(platform::EqualNoCaseN("SQ", "SQL", 3));
  EXPECT_LT(platform::CompareText("ab", 2, "abc", 3), 0);
  EXPECT_EQ(platform::CompareText("abc", 3, "abc", 3), 0);
  EXPECT_GT(platform::CompareText("b", 1, "abc", 3), 0);
}

TEST(Env, PromptsWithoutTerminalAreCancel) {
  // Under CTest there is normally no controlling terminal; when there is one
  // the question would wait for a person, so only the no-terminal case runs.
  FILE* tty = std::fopen("/dev/tty", "r");
  if (tty) {
    std::fclose(tty);
    GTEST_SKIP() << "a controlling terminal is present";
  }
  std::string answer;
  EXPECT_FALSE(platform::PromptLine("Please enter database directory:", "", false, answer));
  EXPECT_EQ(platform::AskYesNo("Setup", "overwrite?"), platform::Answer::kCancel);
}

TEST(Env, TextToDoubleIgnoresTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  // A locale with a decimal comma, when the machine has one.
  bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(platform::TextToDouble(" 12.5"), 12.5);
  EXPECT_EQ(platform::TextToDouble("-1e3"), -1000.0);
  EXPECT_EQ(platform::TextToDouble(""), 0.0);
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed; checked under C only";
}
