// The table list: the directory's ".DBF" files whose names (without the
// extension) match a LIKE pattern, and, when the connection asks for a
// catalog, every VPF table the layer serves, under its file name.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "convert/like.h"
#include "isam/isam.h"
#include "isam/isam_extend.h"
#include "isam/table_probe.h"
#include "platform/env.h"
#include "resources/messages.h"

ISAMTableList::~ISAMTableList() = default;

int ISAMOpenTableList(ISAMDatabase& database, const char* pattern, std::int16_t patternLength,
                      std::unique_ptr<ISAMTableList>& list) {
  database.lastError = 0;
  list.reset();
  try {
    list = std::make_unique<ISAMTableList>();
  } catch (const std::bad_alloc&) {
    database.lastError = kIsamError;
    return kIsamError;
  }
  std::size_t n = 0;
  if (pattern) n = patternLength < 0 ? std::strlen(pattern) : static_cast<std::size_t>(patternLength);
  if (n > sizeof list->pattern) n = sizeof list->pattern;
  if (n) std::memcpy(list->pattern, pattern, n);
  list->patternLength = static_cast<std::int16_t>(n);
  list->database = &database;
  list->first = 1;
  return 0;
}

namespace {

bool EndsWithDbf(std::string_view name) {
  return name.size() >= 4 && platform::EqualNoCaseN(name.data() + name.size() - 4, ".DBF", 4);
}

bool MatchesPattern(const ISAMTableList& list, std::string_view table) {
  // Names match case-blind, with a backslash escaping the next character.
  return LikeMatch(1, table.data(), static_cast<std::int32_t>(table.size()), list.pattern,
                   list.patternLength, 0) != 0;
}

void CopyOut(std::string_view table, char* name) {
  std::size_t n = table.size() < 63 ? table.size() : 63;
  std::memcpy(name, table.data(), n);
  name[n] = '\0';
}

}  // namespace

int ISAMNextTableName(ISAMTableList& list, char* name) {
  ISAMDatabase& database = *list.database;
  database.lastError = 0;
  const bool catalog = database.options.catalog;
  if (list.first) {
    list.first = 0;
    try {
      // The catalog looks at every file; otherwise only ".DBF" names count.
      list.search = platform::SearchDirectory(database.directory, catalog ? "" : ".DBF");
      if (catalog) list.unions = TileUnionNames(database);
    } catch (const std::bad_alloc&) {
      list.search.reset();
    }
  }
  // A file listed twice (its ".DBF" name, then its own) gives the second now.
  if (!list.pending.empty()) {
    CopyOut(list.pending, name);
    list.pending.clear();
    return 0;
  }
  std::string found;
  while (list.search && list.search->Next(found)) {
    std::size_t cut = found.find_last_of("/\\:");
    std::string_view file(found);
    if (cut != std::string::npos) file.remove_prefix(cut + 1);
    // The ".DBF" rule: the name without its extension. File names come in
    // the OEM character set, SQL texts in the ANSI one.
    bool dbf = false;
    std::string ansi;
    if (!catalog || EndsWithDbf(file)) {
      std::string_view table = file;
      table.remove_suffix(table.size() < 4 ? table.size() : 4);
      ansi.assign(table);
      platform::OemToAnsi(ansi.data());
      dbf = MatchesPattern(list, ansi);
    }
    // The catalog's: a VPF table under its own name, exactly as the
    // directory spells it, so that naming it in SQL opens that file.
    bool vpf = false;
    if (catalog && MatchesPattern(list, file)) {
      try {
        vpf = ServesTableFile(database, std::string(file));
      } catch (const std::bad_alloc&) {
        vpf = false;
      }
    }
    if (dbf && vpf) {
      try {
        list.pending.assign(file);
      } catch (const std::bad_alloc&) {
        list.pending.clear();
      }
    }
    if (dbf || vpf) {
      CopyOut(dbf ? std::string_view(ansi) : file, name);
      return 0;
    }
  }
  list.search.reset();
  while (list.unionNext < list.unions.size()) {
    const std::string& table = list.unions[list.unionNext++];
    if (MatchesPattern(list, table)) {
      CopyOut(table, name);
      return 0;
    }
  }
  database.lastError = kIsamNoData;
  return kIsamNoData;
}

int ISAMCloseTableList(std::unique_ptr<ISAMTableList>& list) {
  if (list) list->database->lastError = 0;
  list.reset();
  return 0;
}
