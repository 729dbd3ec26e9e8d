// Data source setup: the record ConfigDSN fills and the setup dialog edits,
// the attribute parser and the tidying of what the dialog hands back.
#pragma once

#include <cstdint>

#include "platform/env.h"

// ConfigDSN requests.
enum SetupRequest : std::uint16_t {
  kAddDataSource = 1,
  kConfigureDataSource = 2,
  kRemoveDataSource = 3,
};

struct DataSourceSetup {
  std::uint16_t request = 0;
  char receivedName[33] = {};  // the name as it came in the attributes
  char name[33] = {};          // the name as the dialog leaves it
  char database[128] = {};     // DBQ
  char userId[64] = {};        // UID
  char password[64] = {};      // PWD: taken in, never written to an entry
  char remoteHost[64] = {};    // RemoteHost
  char remotePort[16] = {};    // RemotePort
};

// Reads a list of "key=value" strings, each terminated, ending with an empty
// string (null is an empty list). Strings without "=" are skipped; keys are
// matched whole and case-blind, others ignored, later ones win. Returns false
// for a string beginning with "=" and for a value longer than its field (a
// cut name or directory would name something else).
bool ParseSetupAttributes(const char* attributes, DataSourceSetup& setup);

// The installer's rule for a data source name (SQLValidDSN): 1 to 32
// characters, none of them a control character or one of []{}(),;?*=!@\.
bool ValidDataSourceName(const char* name);

// The dialog's view of the record: name, database, host and port; the name
// is locked when adding a data source whose name came in.
platform::SetupDialogFields DialogFields(const DataSourceSetup& setup);

// Takes what the dialog's OK handed back into the record: the name as typed;
// the database without leading and trailing blanks, "." when that leaves
// nothing, else without one trailing separator; host and port without
// leading and trailing blanks. Each is cut to its field.
void TakeDialogFields(const platform::SetupDialogFields& fields, DataSourceSetup& setup);

// Runs the setup dialog over the record: true for OK (the record updated),
// false for Cancel (the record as it was).
bool ShowSetupDialog(void* parentWindow, DataSourceSetup& setup);

// Adds, configures or removes a data source as ConfigDSN is asked to. Any
// other request code, a name against the installer's rule (for every
// request) and an attribute with a line break fail before anything is read
// or written, with the installer error posted.
bool ConfigureDataSource(void* parentWindow, std::uint16_t request, const char* driver,
                         const char* attributes);
