// Connecting a DBC to a database directory.
#pragma once

#include <optional>
#include <string>

#include "isam/isam.h"

// The opt-in keywords. Each is read from the connection string (matched
// whole and case-blind, like DBQ) and, for a data source, from its entry
// when the string does not give it; only the value "1" turns it on.
// The completed output string carries them in this order.
enum ConnectOption : int { kOptionGeometry, kOptionRowPositions, kOptionCatalog, kOptionCount };
inline constexpr const char* kOptionKeywords[kOptionCount] = {"Geometry", "RowPositions",
                                                              "Catalog"};

// The attributes a connection string can carry.
struct ConnectAttributes {
  std::string dsn, driver, dbq, uid, pwd;
  std::optional<std::string> options[kOptionCount];  // none: not given
};

// Parses "key=value;key=value": 0, or 1038 for a pair without "=" or with an
// empty key. Keys are matched whole and case-blind; later pairs win; unknown
// keys are ignored; nothing is trimmed.
int ParseConnectionString(const char* text, ConnectAttributes& out);

// Gives every option the string left out the value of the data source
// entry's key of the same name (empty when the entry has none).
void ReadOptionEntries(const char* dataSource, ConnectAttributes& attributes);
bool OptionOn(const ConnectAttributes& attributes, ConnectOption option);
// What the options ask of the table layer.
ISAMOptions TableOptions(const ConnectAttributes& attributes);

// Builds the completed output string of a connection; an option that is on
// is carried as "<keyword>=1" before the closing SERVER pair.
std::string CompletedConnectionString(const ConnectAttributes& attributes);

// Tidies a directory typed at the prompt: blanks trimmed, one trailing
// separator removed, an empty answer becomes "." (platform::TidyDirectory).
void TidyDirectory(char* directory);

// Asks for the database directory with the directory dialog owned by window
// (may be null), editing the 128-byte buffer in place: true for OK, false
// for Cancel.
bool PromptDirectory(void* window, char* directory);
