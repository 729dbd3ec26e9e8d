// Data source setup: ConfigDSN adds, configures and removes data source
// entries of "ODBC.INI" through the installer library, with the setup dialog
// when the installer gives a parent window.
#include "connect/setup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "connect/connect.h"
#include "connect/installer.h"
#include "core/odbc.h"
#include "resources/messages.h"

namespace {

constexpr const char* kProfile = "ODBC.INI";

template <std::size_t N>
void Store(char (&field)[N], const std::string& value) {
  std::snprintf(field, N, "%s", value.c_str());
}

std::string Trimmed(const std::string& text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// Reads one key of an entry into a field; the field keeps the default when
// the installer cannot be had.
template <std::size_t N>
void ReadKey(const char* section, const char* key, const char* defaultValue, char (&field)[N]) {
  std::snprintf(field, N, "%s", defaultValue);
  Installer().GetPrivateProfileString(section, key, defaultValue, field, static_cast<int>(N),
                                      kProfile);
  field[N - 1] = '\0';
}

bool EntryExists(const char* name) {
  char driver[256];
  ReadKey(name, "DRIVER", "", driver);
  return driver[0] != '\0';
}

// Asks before an existing entry is replaced. Without a parent window there
// is nobody to ask, and the entry is replaced.
bool OverwriteConfirmed(void* parentWindow) {
  if (!parentWindow) return true;
  char caption[64], question[128];
  LoadMessageLine(kStringSetupCaption, caption, sizeof caption);
  LoadMessageLine(kStringOverwriteQuestion, question, sizeof question);
  return platform::AskYesNo(caption, question) == platform::Answer::kYes;
}

// The keys of an entry that setup owns. The password stays out: an entry is
// a plain file that other users may read.
void WriteKeys(const DataSourceSetup& setup) {
  Installer().WritePrivateProfileString(setup.name, "DBQ", setup.database, kProfile);
  Installer().WritePrivateProfileString(setup.name, "UID", setup.userId, kProfile);
  Installer().WritePrivateProfileString(setup.name, "RemoteHost", setup.remoteHost, kProfile);
  Installer().WritePrivateProfileString(setup.name, "RemotePort", setup.remotePort, kProfile);
}

// The installer's error codes that setup posts.
constexpr int kInstallerInvalidRequest = 5;  // ODBC_ERROR_INVALID_REQUEST_TYPE
constexpr int kInstallerInvalidName = 7;     // ODBC_ERROR_INVALID_NAME
constexpr int kInstallerInvalidValue = 8;    // ODBC_ERROR_INVALID_KEYWORD_VALUE

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// What is about to be written is fit for an ini file: a valid name, and no
// value that would start a line of its own.
bool Writable(const DataSourceSetup& setup) {
  if (!ValidDataSourceName(setup.name)) {
    Installer().PostError(kInstallerInvalidName, "Invalid data source name");
    return false;
  }
  for (const char* value : {setup.database, setup.userId, setup.remoteHost, setup.remotePort}) {
    if (HasLineBreak(value)) {
      Installer().PostError(kInstallerInvalidValue, "Invalid attribute value");
      return false;
    }
  }
  return true;
}

bool AddDataSource(void* parentWindow, DataSourceSetup& setup, const char* driver) {
  if (parentWindow && !ShowSetupDialog(parentWindow, setup)) return false;
  if (!Writable(setup)) return false;
  if (EntryExists(setup.name)) {
    if (!OverwriteConfirmed(parentWindow)) return false;
    if (!Installer().RemoveDSNFromIni(setup.name)) return false;
  }
  if (!Installer().WriteDSNToIni(setup.name, driver)) return false;
  WriteKeys(setup);
  return true;
}

bool ConfigureExisting(void* parentWindow, DataSourceSetup& setup, const char* driver) {
  // Without the name of an entry there is nothing to configure: keys written
  // under an empty name would make a section no data source can reach.
  if (!setup.receivedName[0]) return false;
  if (!setup.database[0]) ReadKey(setup.receivedName, "DBQ", ".", setup.database);
  if (!setup.userId[0]) ReadKey(setup.receivedName, "UID", "", setup.userId);
  if (!setup.password[0]) ReadKey(setup.receivedName, "PWD", "", setup.password);
  if (!setup.remoteHost[0]) ReadKey(setup.receivedName, "RemoteHost", "", setup.remoteHost);
  if (!setup.remotePort[0]) ReadKey(setup.receivedName, "RemotePort", "", setup.remotePort);
  if (parentWindow && !ShowSetupDialog(parentWindow, setup)) return false;
  if (!Writable(setup)) return false;
  if (platform::EqualNoCase(setup.name, setup.receivedName)) {
    WriteKeys(setup);
    return true;
  }
  // A new name: the new entry is complete before the old one goes, so a
  // failed creation leaves the data source where it was.
  if (EntryExists(setup.name) && !OverwriteConfirmed(parentWindow)) return false;
  if (!Installer().WriteDSNToIni(setup.name, driver)) return false;
  WriteKeys(setup);
  return Installer().RemoveDSNFromIni(setup.receivedName);
}

}  // namespace

bool ValidDataSourceName(const char* name) {
  const std::size_t n = std::strlen(name);
  if (n < 1 || n > 32) return false;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f || std::strchr("[]{}(),;?*=!@\\", c)) return false;
  }
  return true;
}

bool ParseSetupAttributes(const char* attributes, DataSourceSetup& setup) {
  struct Target {
    const char* key;
    char* field;
    std::size_t size;
  };
  const Target targets[] = {
      {"DSN", setup.name, sizeof setup.name},
      {"DBQ", setup.database, sizeof setup.database},
      {"UID", setup.userId, sizeof setup.userId},
      {"PWD", setup.password, sizeof setup.password},
      {"RemoteHost", setup.remoteHost, sizeof setup.remoteHost},
      {"RemotePort", setup.remotePort, sizeof setup.remotePort},
  };
  for (const char* p = attributes; p && *p; p += std::strlen(p) + 1) {
    const char* equals = std::strchr(p, '=');
    if (!equals) continue;
    if (equals == p) return false;
    std::string key(p, equals);
    const char* value = equals + 1;
    for (const Target& t : targets) {
      if (!platform::EqualNoCase(key.c_str(), t.key)) continue;
      if (std::strlen(value) >= t.size) return false;
      std::memcpy(t.field, value, std::strlen(value) + 1);
    }
  }
  std::memcpy(setup.receivedName, setup.name, sizeof setup.name);
  return true;
}

platform::SetupDialogFields DialogFields(const DataSourceSetup& setup) {
  platform::SetupDialogFields fields;
  fields.name = setup.name;
  fields.database = setup.database;
  fields.remoteHost = setup.remoteHost;
  fields.remotePort = setup.remotePort;
  fields.nameLocked = setup.request == kAddDataSource && setup.receivedName[0];
  return fields;
}

void TakeDialogFields(const platform::SetupDialogFields& fields, DataSourceSetup& setup) {
  Store(setup.name, fields.name);
  Store(setup.database, fields.database);
  TidyDirectory(setup.database);
  Store(setup.remoteHost, Trimmed(fields.remoteHost));
  Store(setup.remotePort, Trimmed(fields.remotePort));
}

bool ShowSetupDialog(void* parentWindow, DataSourceSetup& setup) {
  platform::SetupDialogFields fields = DialogFields(setup);
  if (!platform::RunSetupDialog(parentWindow, fields)) return false;
  TakeDialogFields(fields, setup);
  return true;
}

bool ConfigureDataSource(void* parentWindow, std::uint16_t request, const char* driver,
                         const char* attributes) {
  if (request != kAddDataSource && request != kConfigureDataSource && request != kRemoveDataSource) {
    Installer().PostError(kInstallerInvalidRequest, "Invalid request type");
    return false;
  }
  DataSourceSetup setup;
  setup.request = request;
  if (!ParseSetupAttributes(attributes, setup)) {
    Installer().PostError(kInstallerInvalidValue, "Invalid attribute");
    return false;
  }
  // A name that came in is checked for every request; only an add with a
  // dialog may come without one (the dialog asks for it).
  if ((setup.receivedName[0] || request != kAddDataSource || !parentWindow) &&
      !ValidDataSourceName(setup.receivedName)) {
    Installer().PostError(kInstallerInvalidName, "Invalid data source name");
    return false;
  }
  // Every string, not only the keys setup writes: a line break has no
  // business in an attribute.
  for (const char* p = attributes; p && *p; p += std::strlen(p) + 1) {
    if (HasLineBreak(p)) {
      Installer().PostError(kInstallerInvalidValue, "Invalid attribute value");
      return false;
    }
  }
  switch (request) {
    case kAddDataSource:
      return AddDataSource(parentWindow, setup, driver);
    case kConfigureDataSource:
      return ConfigureExisting(parentWindow, setup, driver);
    default:
      return Installer().RemoveDSNFromIni(setup.receivedName);
  }
}

extern "C" {

MERIDOLA_EXPORT int SQL_API ConfigDSN(void* hwndParent, unsigned short fRequest,
                                      const char* lpszDriver, const char* lpszAttributes) {
  try {
    return ConfigureDataSource(hwndParent, fRequest, lpszDriver, lpszAttributes) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

#if !defined(_WIN32)
// The setup dialog's procedure (Windows has its own, with the dialog
// template, in the platform layer). The dialog has no window here: the
// initialising message (0x0110) carries the DataSourceSetup, which the
// terminal dialog edits; the result is 1 for OK and 0 for Cancel.
MERIDOLA_EXPORT std::intptr_t SQL_API dlgSetup(void* dialog, unsigned message, std::uintptr_t,
                                               std::intptr_t lParam) {
  constexpr unsigned kInitDialog = 0x0110;
  if (message != kInitDialog || !lParam) return 0;
  try {
    return ShowSetupDialog(dialog, *reinterpret_cast<DataSourceSetup*>(lParam)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

#endif

}  // extern "C"
