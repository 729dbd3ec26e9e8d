/*
 * Builds a private unixODBC setup in a temporary folder and lets tests add data sources and
 * folders to it. Everything hangs on the one object that Config() returns: its constructor sets
 * the environment and registers the driver, later calls write templates there for odbcinst, and
 * its destructor deletes the folder. A failing odbcinst command aborts the process.
 */
#include "harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace harness {

namespace {

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "harness: command failed: %s\n", command.c_str());
    std::abort();
  }
}

}  // namespace

const char* DriverPath() { return MERIDOLA_DRIVER_PATH; }

OdbcConfig::OdbcConfig() {
  std::string pattern = (fs::temp_directory_path() / "meridola-odbc-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) std::abort();
  folder_ = pattern;
  ::setenv("ODBCSYSINI", folder_.c_str(), 1);
  ::setenv("ODBCINI", (folder_ + "/odbc.ini").c_str(), 1);
  // odbcinst refuses to add to files that do not exist yet.
  std::ofstream(folder_ + "/odbcinst.ini").flush();
  std::ofstream(folder_ + "/odbc.ini").flush();
  std::string template_file = folder_ + "/driver.tmpl";
  std::ofstream(template_file) << "[" << kDriverName << "]\n"
                               << "Description = Meridola VPF driver\n"
                               << "Driver = " << DriverPath() << "\n";
  Run("odbcinst -i -d -f '" + template_file + "' >/dev/null");
}

OdbcConfig::~OdbcConfig() {
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

void OdbcConfig::AddDataSource(const std::string& name,
                               const std::map<std::string, std::string>& keys) {
  std::string template_file = folder_ + "/dsn.tmpl";
  {
    // The inner block closes the stream, so the template is fully written before odbcinst reads
    // it.
    std::ofstream out(template_file);
    out << "[" << name << "]\nDriver = " << kDriverName << "\n";
    for (const auto& [key, value] : keys) out << key << " = " << value << "\n";
  }
  Run("odbcinst -i -s -h -f '" + template_file + "' >/dev/null");
}

OdbcConfig& Config() {
  // Built by the first call and destroyed at normal exit; an abort skips the destructor and leaves
  // the folder behind.
  static OdbcConfig config;
  return config;
}

std::string MakeFolder(const std::string& name) {
  std::string path = Config().folder() + "/" + name;
  fs::create_directories(path);
  return path;
}

}  // namespace harness
