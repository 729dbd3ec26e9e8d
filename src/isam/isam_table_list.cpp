// The table list: the directory's ".DBF" files whose names (without the
// extension) match a LIKE pattern.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "platform/env.h"
#include "resources/messages.h"

ISAMTableList::~ISAMTableList() = default;

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// LIKE with "%" and "_", a backslash escaping the next pattern character,
// letters compared without case, trailing blanks ignored on both sides.
// Memoised over (text position, pattern position) so that runs of "%" cannot
// make it exponential.
class LikeMatcher {
 public:
  LikeMatcher(std::string_view text, std::string_view pattern)
      : text_(Trim(text)), pattern_(Trim(pattern)),
        memo_((text_.size() + 1) * (pattern_.size() + 1), -1) {}
  bool Match() { return At(0, 0); }

 private:
  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  }
  bool At(std::size_t i, std::size_t j) {
    signed char& memo = memo_[i * (pattern_.size() + 1) + j];
    if (memo < 0) memo = Compute(i, j) ? 1 : 0;
    return memo == 1;
  }
  bool Compute(std::size_t i, std::size_t j) {
    const bool textEmpty = i >= text_.size();
    if (j >= pattern_.size()) return textEmpty;
    char p = pattern_[j];
    if (p == '%') return textEmpty ? At(i, j + 1) : (At(i + 1, j) || At(i, j + 1));
    if (p == '_') return !textEmpty && At(i + 1, j + 1);
    std::size_t step = 1;
    if (p == '\\' && j + 1 < pattern_.size()) {
      p = pattern_[j + 1];
      step = 2;
    }
    if (textEmpty) return false;
    if (text_[i] != p && Fold(text_[i]) != Fold(p)) return false;
    return At(i + 1, j + step);
  }
  std::string_view text_, pattern_;
  std::vector<signed char> memo_;
};

}  // namespace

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
    if (!LikeMatcher(table, pattern).Match()) continue;
    std::size_t n = table.size() < 63 ? table.size() : 63;
    std::memcpy(name, table.data(), n);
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
