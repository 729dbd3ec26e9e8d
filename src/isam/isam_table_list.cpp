// The table list: the directory's ".DBF" files whose names (without the
// extension) match a LIKE pattern.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "convert/like.h"
#include "isam/isam.h"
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

int ISAMNextTableName(ISAMTableList& list, char* name) {
  ISAMDatabase& database = *list.database;
  database.lastError = 0;
  if (list.first) {
    list.first = 0;
    try {
      list.search = platform::SearchDirectory(database.directory, ".DBF");
    } catch (const std::bad_alloc&) {
      list.search.reset();
    }
  }
  if (!list.search) {
    database.lastError = kIsamNoData;
    return kIsamNoData;
  }
  std::string found;
  const std::string_view pattern(list.pattern, static_cast<std::size_t>(list.patternLength));
  while (list.search->Next(found)) {
    std::size_t cut = found.find_last_of("/\\:");
    std::string_view table(found);
    if (cut != std::string::npos) table.remove_prefix(cut + 1);
    table.remove_suffix(table.size() < 4 ? table.size() : 4);
    // File names come in the OEM character set, SQL texts in the ANSI one.
    std::string ansi(table);
    platform::OemToAnsi(ansi.data());
    // Names match case-blind, with a backslash escaping the next character.
    if (!LikeMatch(1, ansi.data(), static_cast<std::int32_t>(ansi.size()), pattern.data(),
                   static_cast<std::int32_t>(pattern.size()), 0))
      continue;
    std::size_t n = ansi.size() < 63 ? ansi.size() : 63;
    std::memcpy(name, ansi.data(), n);
    name[n] = '\0';
    return 0;
  }
  database.lastError = kIsamNoData;
  return kIsamNoData;
}

int ISAMCloseTableList(std::unique_ptr<ISAMTableList>& list) {
  if (list) list->database->lastError = 0;
  list.reset();
  return 0;
}
