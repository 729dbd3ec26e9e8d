// Tokens of SQL text.
#include "sql/lexer.h"

#include <cstring>

#include "convert/text_forms.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace {

constexpr const char* kKeywords[] = {
    "ALL",    "AND",    "AS",     "ASC",    "AVG",      "BY",   "COUNT", "CREATE", "DELETE",
    "DESC",   "DISTINCT", "DROP", "FROM",   "GROUP",    "HAVING", "IN",  "INSERT", "INTO",
    "IS",     "LIKE",   "MAX",    "MIN",    "NOT",      "NULL", "OR",    "ORDER",  "SELECT",
    "SET",    "SQL",    "SUM",    "TABLE",  "UPDATE",   "USER", "VALUES", "WHERE",
};
static_assert(sizeof kKeywords / sizeof kKeywords[0] == 35);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that end an unbracketed word: NUL, the blanks and ()*+,-./<=>?
bool IsDelimiter(char c) {
  switch (c) {
    case '\0': case ' ': case '\t': case '\n': case '\r':
    case '(': case ')': case '*': case '+': case ',': case '-': case '.': case '/':
    case '<': case '=': case '>': case '?':
      return true;
    default:
      return false;
  }
}

TokenClass ClassifyWord(const char* word) {
  for (const char* keyword : kKeywords) {
    if (platform::EqualNoCase(word, keyword)) return kTokenKeyword;
  }
  return kTokenIdentifier;
}

// The character k places ahead, or NUL past the end of the count (a NUL ends
// the statement either way).
char Peek(const Cursor& c, std::int32_t k = 0) { return k < c.remaining ? c.next[k] : '\0'; }
bool AtEnd(const Cursor& c) { return c.remaining <= 0 || *c.next == '\0'; }
void Advance(Cursor& c, std::int32_t k = 1) {
  c.next += k;
  c.remaining -= k;
}

void SkipBlanks(Cursor& c) {
  while (c.remaining > 0 && IsBlank(*c.next)) Advance(c);
}

// A semicolon with nothing but blanks behind it terminates the statement
// rather than continuing a word, so "SELECT a FROM t;" reads the table t and
// then an extra ";" instead of a table named "t;".
bool IsTerminator(const Cursor& c) {
  if (Peek(c) != ';') return false;
  Cursor rest{c.next + 1, c.remaining - 1};
  SkipBlanks(rest);
  return AtEnd(rest);
}

int Fail(char* errorArg, int code, const char* argument) {
  SetErrorArg(errorArg, argument);
  return code;
}

// Appends one character to a token of length len; 1014 once 255 are held.
int Append(char* errorArg, char* token, int& len, char ch) {
  if (len >= kMaxTokenLength) {
    token[kMaxTokenLength] = '\0';
    return Fail(errorArg, kErrTokenTooLarge, token);
  }
  token[len++] = ch;
  token[len] = '\0';
  return 0;
}

// "..." (identifier) or '...' (string, '' for a quote); the cursor is on the
// opening quote.
int ReadQuoted(char* errorArg, Cursor& c, char* token, char quote) {
  int len = 0;
  Advance(c);
  for (;;) {
    if (AtEnd(c)) return Fail(errorArg, kErrUnexpectedEnd, "");
    const char ch = *c.next;
    Advance(c);
    if (ch == quote) {
      if (quote == '\'' && Peek(c) == '\'') {
        Advance(c);
      } else {
        return 0;
      }
    }
    if (int rc = Append(errorArg, token, len, ch)) return rc;
  }
}

// {...} or --...--, taken whole; the cursor is on the '{' or the first '-'.
int ReadEscape(char* errorArg, Cursor& c, char* token) {
  int len = 0;
  const bool braces = *c.next == '{';
  const int opening = braces ? 1 : 2;
  for (int i = 0; i < opening; ++i) {
    if (int rc = Append(errorArg, token, len, *c.next)) return rc;
    Advance(c);
  }
  for (;;) {
    if (AtEnd(c)) return Fail(errorArg, kErrUnexpectedEnd, "");
    const char ch = *c.next;
    if (braces && ch == '}') {
      if (int rc = Append(errorArg, token, len, ch)) return rc;
      Advance(c);
      return 0;
    }
    if (!braces && ch == '-' && Peek(c, 1) == '-') {
      for (int i = 0; i < 2; ++i) {
        if (int rc = Append(errorArg, token, len, '-')) return rc;
        Advance(c);
      }
      return 0;
    }
    if (int rc = Append(errorArg, token, len, ch)) return rc;
    Advance(c);
  }
}

// Digits and at most one '.'; a second '.' is 1016 with the text so far.
int ReadNumber(char* errorArg, Cursor& c, char* token) {
  int len = 0;
  bool point = false;
  while (IsDigit(Peek(c)) || Peek(c) == '.') {
    if (Peek(c) == '.') {
      if (point) return Fail(errorArg, kErrMalformedNumber, token);
      point = true;
    }
    if (int rc = Append(errorArg, token, len, *c.next)) return rc;
    Advance(c);
  }
  return 0;
}

// A word up to a delimiter; [ and ] bracket stretches in which delimiters are
// ordinary characters, and are themselves dropped.
int ReadWord(char* errorArg, Cursor& c, char* token) {
  int len = 0;
  bool bracketed = false;
  for (;;) {
    if (AtEnd(c)) {
      if (bracketed) return Fail(errorArg, kErrUnexpectedEnd, "");
      return 0;
    }
    const char ch = *c.next;
    if (!bracketed && (IsDelimiter(ch) || IsTerminator(c))) return 0;
    if (!bracketed && ch == '[') {
      bracketed = true;
    } else if (bracketed && ch == ']') {
      bracketed = false;
    } else if (int rc = Append(errorArg, token, len, ch)) {
      return rc;
    }
    Advance(c);
  }
}

}  // namespace

void SetErrorArg(char* errorArg, const char* text) {
  if (errorArg == nullptr) return;
  std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(kMaxTokenLength)) n = kMaxTokenLength;
  std::memmove(errorArg, text, n);
  errorArg[n] = '\0';
}

TokenClass IsKeyword(const char* word) {
  // A word is compared with every keyword, and the parser reads a word again
  // each time it backs up over it; so the classes of the words met last are
  // kept by their bytes (the same bytes always have the same class).
  struct Seen {
    char word[24];
    TokenClass tokenClass;
  };
  constexpr std::size_t kSeenSlots = 64;
  thread_local Seen seen[kSeenSlots] = {};
  std::size_t length = 0;
  std::uint32_t hash = 2166136261u;
  for (; word[length] != '\0'; ++length) {
    if (length + 1 >= sizeof seen[0].word) return ClassifyWord(word);
    hash = (hash ^ static_cast<unsigned char>(word[length])) * 16777619u;
  }
  if (length == 0) return ClassifyWord(word);
  Seen& slot = seen[hash % kSeenSlots];
  if (std::memcmp(slot.word, word, length + 1) == 0) return slot.tokenClass;
  slot.tokenClass = ClassifyWord(word);
  std::memcpy(slot.word, word, length + 1);
  return slot.tokenClass;
}

int NextToken(char* errorArg, Cursor& c, char* token, TokenClass& tokenClass) {
  token[0] = '\0';
  tokenClass = kTokenEnd;
  SkipBlanks(c);
  if (AtEnd(c)) return 0;  // the cursor stays on a NUL
  const char ch = *c.next;
  int rc = 0;
  switch (ch) {
    case '"':
      tokenClass = kTokenIdentifier;
      return ReadQuoted(errorArg, c, token, '"');
    case '\'':
      tokenClass = kTokenString;
      return ReadQuoted(errorArg, c, token, '\'');
    case '(': case ')': case '*': case '+': case ',': case '/': case '=': case '?':
      token[0] = ch;
      token[1] = '\0';
      Advance(c);
      tokenClass = kTokenSymbol;
      return 0;
    case '-':
      if (Peek(c, 1) == '-') {
        tokenClass = kTokenEscape;
        return ReadEscape(errorArg, c, token);
      }
      std::strcpy(token, "-");
      Advance(c);
      tokenClass = kTokenSymbol;
      return 0;
    case '.':
      if (IsDigit(Peek(c, 1))) {
        tokenClass = kTokenNumber;
        return ReadNumber(errorArg, c, token);
      }
      std::strcpy(token, ".");
      Advance(c);
      tokenClass = kTokenSymbol;
      return 0;
    case '<':
    case '>': {
      const char second = Peek(c, 1);
      const bool pair = second == '=' || (ch == '<' && second == '>');
      token[0] = ch;
      token[1] = pair ? second : '\0';
      token[2] = '\0';
      Advance(c, pair ? 2 : 1);
      tokenClass = kTokenSymbol;
      return 0;
    }
    case '{':
      tokenClass = kTokenEscape;
      return ReadEscape(errorArg, c, token);
    default:
      break;
  }
  if (IsDigit(ch)) {
    tokenClass = kTokenNumber;
    return ReadNumber(errorArg, c, token);
  }
  if (IsTerminator(c)) {
    std::strcpy(token, ";");
    Advance(c);
    tokenClass = kTokenSymbol;
    return 0;
  }
  rc = ReadWord(errorArg, c, token);
  if (rc == 0) tokenClass = IsKeyword(token);
  return rc;
}

int ExpectSymbol(char* errorArg, Cursor& c, const char* expected, char* token) {
  TokenClass cls;
  if (int rc = NextToken(errorArg, c, token, cls)) return rc;
  if (cls != kTokenSymbol || (expected != nullptr && !platform::EqualNoCase(token, expected)))
    return Fail(errorArg, kErrExpectedToken, expected != nullptr ? expected : "<symbol>");
  return 0;
}

int ExpectUnsignedInteger(char* errorArg, Cursor& c, std::uint32_t& value, char* token) {
  TokenClass cls;
  if (int rc = NextToken(errorArg, c, token, cls)) return rc;
  if (cls != kTokenNumber) return Fail(errorArg, kErrMalformedNumber, token);
  if (const char* point = std::strchr(token, '.')) return Fail(errorArg, kErrMalformedNumber, point);
  std::uint32_t v = 0;
  for (const char* p = token; *p != '\0'; ++p) {
    const std::uint32_t digit = static_cast<std::uint32_t>(*p - '0');
    if (v > (UINT32_MAX - digit) / 10) return Fail(errorArg, kErrMalformedNumber, token);
    v = v * 10 + digit;
  }
  value = v;
  return 0;
}

int ExpectNumber(char* errorArg, Cursor& c, double& value, char* token, std::uint16_t& scale) {
  TokenClass cls;
  if (int rc = NextToken(errorArg, c, token, cls)) return rc;
  bool negative = false;
  if (cls == kTokenSymbol && (token[0] == '-' || token[0] == '+')) {
    negative = token[0] == '-';
    if (int rc = NextToken(errorArg, c, token, cls)) return rc;
  }
  if (cls != kTokenNumber) return Fail(errorArg, kErrExpectedToken, "<number>");
  std::size_t len = std::strlen(token);
  if (len >= static_cast<std::size_t>(kMaxTokenLength)) return Fail(errorArg, kErrMalformedNumber, token);
  int fraction = -1;
  for (std::size_t i = 0; i < len; ++i) {
    if (token[i] == '.') {
      if (fraction >= 0) return Fail(errorArg, kErrMalformedNumber, token);
      fraction = 0;
    } else if (IsDigit(token[i])) {
      if (fraction >= 0) ++fraction;
    } else {
      return Fail(errorArg, kErrMalformedNumber, token);
    }
  }
  if (fraction == 0 && token[len - 1] == '.') token[--len] = '\0';  // "12." is "12", scale 0
  scale = fraction < 0 ? kNoFraction : static_cast<std::uint16_t>(fraction);
  if (negative) {
    std::memmove(token + 1, token, len + 1);
    token[0] = '-';
    ++len;
  }
  // The correctly rounded double of the checked text (a sign, digits and at
  // most one point; at most 254 digits, so always within the double range).
  value = DecimalTextToDouble(token, len);
  return 0;
}

int ExpectIdentifier(char* errorArg, Cursor& c, ParseTree& tree, StringOffset& name, char* token) {
  TokenClass cls;
  if (int rc = NextToken(errorArg, c, token, cls)) return rc;
  if (cls != kTokenIdentifier) return Fail(errorArg, kErrExpectedToken, "<identifier>");
  name = StoreString(tree, token);
  if (name == kNoString) return Fail(errorArg, kErrMemory, "");
  return 0;
}

int ExpectKeyword(char* errorArg, Cursor& c, const char* expected, char* token) {
  const char* argument = expected != nullptr ? expected : "<keyword>";
  token[0] = '\0';
  SkipBlanks(c);
  if (AtEnd(c)) return Fail(errorArg, kErrUnexpectedEnd, "");
  if (*c.next == '"') return Fail(errorArg, kErrExpectedToken, argument);
  TokenClass cls;
  if (int rc = NextToken(errorArg, c, token, cls)) return rc;
  if (cls != kTokenKeyword || (expected != nullptr && !platform::EqualNoCase(token, expected)))
    return Fail(errorArg, kErrExpectedToken, argument);
  return 0;
}

int ExpectString(char* errorArg, Cursor& c, ParseTree& tree, StringOffset& text, char* token) {
  TokenClass cls;
  if (int rc = NextToken(errorArg, c, token, cls)) return rc;
  if (cls != kTokenString) return Fail(errorArg, kErrExpectedToken, "<string>");
  text = StoreString(tree, token);
  if (text == kNoString) return Fail(errorArg, kErrMemory, "");
  return 0;
}
