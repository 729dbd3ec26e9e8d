// Connecting a DBC to a database directory.
#pragma once

#include <string>

// The attributes a connection string can carry.
struct ConnectAttributes {
  std::string dsn, driver, dbq, uid, pwd;
};

// Parses "key=value;key=value": 0, or 1038 for a pair without "=" or with an
// empty key. Keys are matched whole and case-blind; later pairs win; unknown
// keys are ignored; nothing is trimmed.
int ParseConnectionString(const char* text, ConnectAttributes& out);

// Builds the completed output string of a connection.
std::string CompletedConnectionString(const ConnectAttributes& attributes);

// Tidies a directory typed at the prompt: blanks trimmed, one trailing
// separator removed, an empty answer becomes "." (platform::TidyDirectory).
void TidyDirectory(char* directory);

// Asks for the database directory with the directory dialog owned by window
// (may be null), editing the 128-byte buffer in place: true for OK, false
// for Cancel.
bool PromptDirectory(void* window, char* directory);
