// SQL LIKE matching of texts, shared by the evaluator (WHERE conditions) and
// the table list (table-name patterns).
#pragma once

#include <cstdint>

// SQL LIKE: % any run, _ any one character, trailing blanks of text and
// pattern ignored. A length of -3 (SQL_NTS) measures the text, -1 is the
// empty text, any other negative length matches nothing. With escape set a
// backslash takes the next pattern character literally. Without
// caseSensitive only the letters a-z and A-Z fold. 1 match, 0 none.
int LikeMatch(int escape, const char* text, std::int32_t textLength, const char* pattern,
              std::int32_t patternLength, int caseSensitive);
