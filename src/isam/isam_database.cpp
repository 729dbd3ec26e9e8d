// The database record and its information operations.
#include <cstring>
#include <new>
#include <memory>
#include <mutex>

#include "isam/isam.h"
#include "isam/isam_extend.h"
#include "isam/vpf_coverage.h"
#include "isam/vpf_table.h"
#include "resources/messages.h"

// Creates and frees the record that the other operations work from, answers fixed facts about the
// driver, and hands out the shared coverage. Opening only fills the record and does not look at
// the directory on disk. IsamCoverage builds the coverage later from the stored directory and
// options, so the geometry option must be set before its first call.
int ISAMOpenDatabase(const char* directory, const char*, const char*, const char*,
                     std::unique_ptr<ISAMDatabase>& database, char* message) {
  if (message) message[0] = '\0';
  try {
    database = std::make_unique<ISAMDatabase>();
  } catch (const std::bad_alloc&) {
    // A failed allocation leaves the caller's old record in place; without this it would pass the
    // test below as new.
    database.reset();
  }
  if (!database) {
    if (message) LoadMessageLine(kIsamError, message, 512);
    return kIsamError;
  }
  database->typeCount = kTypeCount;
  database->typeTable = kTypeTable;
  std::size_t n = directory ? std::strlen(directory) : 0;
  // A longer path is cut silently: of 200 characters the first 127 stay, leaving a byte for the
  // terminator.
  if (n > sizeof database->directory - 1) n = sizeof database->directory - 1;
  if (n) std::memcpy(database->directory, directory, n);
  database->directory[n] = '\0';
  database->lastError = 0;
  return 0;
}

// The memory closed tables left for the next open is kept, while the
// application holds a connection, for the next open; once it disconnects,
// only as pages the system may take back whenever it wants memory (the
// application holds none of it that the system cannot have at once), so that
// an application connecting again and again does not pay each time for the
// system clearing memory as large as the table.
int ISAMCloseDatabase(std::unique_ptr<ISAMDatabase>& database) {
  database.reset();
  VpfOfferKeptMemory();
  return 0;
}

void ISAMErrorMessage(const ISAMDatabase& database, char* text) {
  LoadMessageLine(database.lastError, text, 512);
}

int ISAMNamesCaseSensitive(const ISAMDatabase&) { return 0; }
const char* ISAMDbmsName(const ISAMDatabase&) { return "VPF"; }
const char* ISAMDbmsVersion(const ISAMDatabase&) { return "01"; }
const char* ISAMDriverFile(const ISAMDatabase&) { return "MERIDOLA.DLL"; }
int ISAMMaxTableNameLength(const ISAMDatabase&) { return 12; }
int ISAMMaxColumnNameLength(const ISAMDatabase&) { return 16; }
const char* ISAMUserName(const ISAMDatabase&) { return ""; }
// Points into the record, so it is valid only until the close.
const char* ISAMDatabaseName(const ISAMDatabase& database) { return database.directory; }

std::shared_ptr<VpfCoverage> IsamCoverage(ISAMDatabase& database) {
  // Statements of one connection may open tables from several threads.
  static std::mutex making;
  // Held while the coverage is built, so a second thread waits and shares the same one.
  const std::lock_guard<std::mutex> hold(making);
  if (!database.coverage) {
    VpfReadOptions options;
    options.geometry = database.options.geometry;
    try {
      database.coverage = std::make_shared<VpfCoverage>(database.directory, options);
    } catch (const std::bad_alloc&) {
      // The pointer stays empty, so the next call tries again; lastError is left to the caller.
      return nullptr;
    }
  }
  return database.coverage;
}
