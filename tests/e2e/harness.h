// A private unixODBC configuration for end-to-end tests: a temporary folder
// with odbcinst.ini (the freshly built driver) and odbc.ini (user DSNs),
// written through the odbcinst tool, and ODBCSYSINI / ODBCINI pointing at it.
// unixODBC reads its configuration once per process, so a test program sets
// this up before its first ODBC call.
#pragma once

#include <map>
#include <string>

namespace harness {

// The registered driver's name in odbcinst.ini.
constexpr const char* kDriverName = "Meridola";

class OdbcConfig {
 public:
  // Makes the folder and registers the driver; aborts the test program when
  // odbcinst fails.
  OdbcConfig();
  ~OdbcConfig();
  OdbcConfig(const OdbcConfig&) = delete;
  OdbcConfig& operator=(const OdbcConfig&) = delete;

  // Adds a user DSN with the given keys (DBQ, UID, ...) through odbcinst.
  void AddDataSource(const std::string& name, const std::map<std::string, std::string>& keys);

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// The configuration shared by one test program, made on first use.
OdbcConfig& Config();

// A fresh empty folder below the configuration folder.
std::string MakeFolder(const std::string& name);

// Path of the driver library under test.
const char* DriverPath();

}  // namespace harness
