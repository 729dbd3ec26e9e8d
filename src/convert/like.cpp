#include "convert/like.h"

#include <cstring>

#include "convert/text_forms.h"

namespace {

bool Measure(const char* s, std::int32_t length, std::int32_t* out) {
  if (length == kNts)
    *out = s ? static_cast<std::int32_t>(std::strlen(s)) : 0;
  else if (length == -1)
    *out = 0;
  else if (length < 0)
    return false;
  else
    *out = length;
  return true;
}

bool SameLetter(char a, char b, int caseSensitive) {
  if (a == b) return true;
  if (caseSensitive) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  const char la = lower(a);
  return la >= 'a' && la <= 'z' && la == lower(b);
}

}  // namespace

// Matching with backtracking to the last %, which gives the same answers as
// trying every split at every % but in time proportional to text x pattern
// rather than exponential in the number of %s.
int LikeMatch(int escape, const char* text, std::int32_t textLength, const char* pattern,
              std::int32_t patternLength, int caseSensitive) {
  std::int32_t tl, pl;
  if (!Measure(text, textLength, &tl) || !Measure(pattern, patternLength, &pl)) return 0;
  while (tl > 0 && text[tl - 1] == ' ') --tl;
  while (pl > 0 && pattern[pl - 1] == ' ') --pl;

  std::int32_t t = 0, p = 0;
  std::int32_t starPattern = -1, starText = 0;
  for (;;) {
    if (p < pl) {
      char c = pattern[p];
      std::int32_t width = 1;
      bool literal = false;
      if (escape && c == '\\' && pl - p >= 2) {
        c = pattern[p + 1];
        width = 2;
        literal = true;
      }
      if (!literal && c == '%') {
        starPattern = p + 1;
        starText = t;
        ++p;
        continue;
      }
      if (t < tl && ((!literal && c == '_') || SameLetter(text[t], c, caseSensitive))) {
        ++t;
        p += width;
        continue;
      }
    } else if (t == tl) {
      return 1;
    }
    // Mismatch: let the last % swallow one more character.
    if (starPattern < 0 || starText >= tl) return 0;
    t = ++starText;
    p = starPattern;
  }
}
