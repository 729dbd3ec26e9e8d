// A private temporary folder (TMPDIR) for one test, and a count of the
// driver's temporary files in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "temp") {
    const char* old = getenv("TMPDIR");
    if (old) saved_ = old, hadOld_ = true;
    std::string pattern = std::string(old && *old ? old : "/tmp") + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TempFolder() {
    if (hadOld_) setenv("TMPDIR", saved_.c_str(), 1); else unsetenv("TMPDIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The temporary files this process holds open in the folder. They have
  // no names (none is ever left for a killed process), so the folder itself
  // stays empty all along; the descriptors still show where they were made.
  int Files() const {
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(path_, ec)) << "a temporary file with a name";
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
      if (target.rfind(path_ + "/", 0) == 0) ++n;  // "#<inode> (deleted)" or "LEM..."
    }
    return n;
  }

 private:
  std::string path_, saved_;
  bool hadOld_ = false;
};
