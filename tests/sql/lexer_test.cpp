/*
 * Runs the SQL lexer over short literal texts and compares token classes, token texts, error codes
 * and error arguments. A Cursor holds the position and the remaining length, and each successful
 * call moves it on, so repeated calls on one cursor read successive tokens. Tokens folds such a
 * run into a single string, which lets a table describe whole statements. The Expect tests then
 * cover the functions that demand a certain kind of token, and the last one follows names and
 * literals into the string store of a ParseTree.
 */
#include "sql/lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every token of a text until End or the first error, as "class:text" joined
// by "|": Y symbol, N number, S string, I identifier, K keyword, X escape;
// "$" is End; an error ends the list as "!number argument".
std::string Tokens(const std::string& text) {
  // The length comes from the string's size and not from a terminator, so a text with a NUL inside
  // reaches the lexer whole.
  Cursor cursor{text.data(), static_cast<std::int32_t>(text.size())};
  std::string out;
  // The bound turns a lexer that stops advancing into a readable "<no end>" mismatch instead of a
  // hang.
  for (int guard = 0; guard < 100; ++guard) {
    char token[kTokenSize];
    // An error without an argument has to clear this buffer. If it didn't, "untouched" would show
    // up after the code and the row would fail.
    char errorArg[kTokenSize] = "untouched";
    TokenClass cls;
    if (!out.empty()) out += "|";
    if (int rc = NextToken(errorArg, cursor, token, cls)) {
      return out + "!" + std::to_string(rc) + (errorArg[0] ? " " : "") + errorArg;
    }
    if (cls == kTokenEnd) return out + "$";
    // Uses the numeric value of the class as an index, so the letters must stay in the order of
    // TokenClass. The E for End is not printed, because End has returned above.
    out += std::string(1, "EYNSIKX"[cls]) + ":" + token;
  }
  return out + "<no end>";
}

// Both fields are std::string so that rows can hold an embedded NUL and texts built by repetition.
struct LexRow {
  std::string text;
  std::string expected;
};

TEST(LexerTest, TokenTable) {
  // 255 characters is the longest token text accepted. Quotes around a string don't count towards
  // it, but the braces of an escape do: 253 letters plus 2 braces fit, 254 plus 2 do not. A token
  // that is too long reports its first 255 characters.
  const std::string long255(255, 'x');
  // Quoting styles differ. Double quotes turn a keyword into an identifier, brackets don't, and
  // brackets may open in the middle of a word, so a[b c]d is one name. A doubled single quote
  // stands for one quote, while a doubled double quote ends one identifier and starts another. A
  // semicolon is a symbol only as the last thing in the text apart from blanks; elsewhere it is
  // part of a word, so "t;;" gives "t;" and then ";".
  const LexRow rows[] = {
      {"", "$"},
      {" \t\r\n ", "$"},
      {std::string("a\0b", 3), "I:a|$"},  // a NUL ends the statement
      {"'It''s'", "S:It's|$"},
      {"''''", "S:'|$"},
      {"'abc", "!1013"},
      {"\"select\"", "I:select|$"},
      {"select [SELECT] SeLeCt", "K:select|K:SELECT|K:SeLeCt|$"},
      {"\"a\"\"b\"", "I:a|I:b|$"},
      {"\"abc", "!1013"},
      {"[order details]", "I:order details|$"},
      {"[select]", "K:select|$"},
      {"a[b c]d", "I:ab cd|$"},
      {"[order", "!1013"},
      {"1.2.3", "!1016 1.2"},
      {".5 a.b", "N:.5|I:a|Y:.|I:b|$"},
      {"12abc 1e5", "N:12|I:abc|N:1|I:e5|$"},
      {"12.", "N:12.|$"},
      {"--x--", "X:--x--|$"},
      {"a--b", "I:a|!1013"},
      {"a--b-- c", "I:a|X:--b--|I:c|$"},
      {"a-b", "I:a|Y:-|I:b|$"},
      {"{d '2020-01-02'}x", "X:{d '2020-01-02'}|I:x|$"},
      {"{d '2020", "!1013"},
      {"<> >= <= < > = !=", "Y:<>|Y:>=|Y:<=|Y:<|Y:>|Y:=|I:!|Y:=|$"},
      {"(a*b)+c,d/e?", "Y:(|I:a|Y:*|I:b|Y:)|Y:+|I:c|Y:,|I:d|Y:/|I:e|Y:?|$"},
      {"x;y:z a'b\"c", "I:x;y:z|I:a'b\"c|$"},
      {"t;", "I:t|Y:;|$"},
      {"t ; ", "I:t|Y:;|$"},
      {"t;;", "I:t;|Y:;|$"},
      {"[t;]", "I:t;|$"},
      {"; x", "I:;|I:x|$"},
      {long255, "I:" + long255 + "|$"},
      {long255 + "y", "!1014 " + long255},
      {"'" + long255 + "y'", "!1014 " + long255},
      {"\"" + long255 + "y\"", "!1014 " + long255},
      {std::string(256, '7'), "!1014 " + std::string(255, '7')},
      {"{" + std::string(254, 'e') + "}", "!1014 {" + std::string(254, 'e')},
      {"{" + std::string(253, 'e') + "}", "X:{" + std::string(253, 'e') + "}|$"},
  };
  for (const LexRow& row : rows) EXPECT_EQ(Tokens(row.text), row.expected) << "text: " << row.text;
}

TEST(LexerTest, CountEndsTextWithoutNul) {
  const char text[] = "abc def";
  // A length of 2 cuts the word in the middle; reading on to the NUL would give "abc".
  Cursor cursor{text, 2};
  char token[kTokenSize];
  TokenClass cls;
  ASSERT_EQ(NextToken(nullptr, cursor, token, cls), 0);
  EXPECT_EQ(cls, kTokenIdentifier);
  EXPECT_STREQ(token, "ab");
  ASSERT_EQ(NextToken(nullptr, cursor, token, cls), 0);
  EXPECT_EQ(cls, kTokenEnd);
  EXPECT_EQ(cursor.remaining, 0);
}

// IsKeyword returns a token class, not a truth value, so the result has to be compared with
// kTokenKeyword. BETWEEN and JOIN are plain identifiers to this lexer.
TEST(LexerTest, KeywordListIsCaseBlindAndWhole) {
  EXPECT_EQ(IsKeyword("distinct"), kTokenKeyword);
  EXPECT_EQ(IsKeyword("Values"), kTokenKeyword);
  EXPECT_EQ(IsKeyword("user"), kTokenKeyword);
  EXPECT_EQ(IsKeyword("SELECTS"), kTokenIdentifier);
  EXPECT_EQ(IsKeyword("BETWEEN"), kTokenIdentifier);
  EXPECT_EQ(IsKeyword("JOIN"), kTokenIdentifier);
}

// Words are classified again and again as the parser backs up; the answer
// stays the word's own however many other words came in between, in any
// case, and for words too long to be remembered.
TEST(LexerTest, KeywordClassesHoldAcrossManyWords) {
  const std::vector<std::string> keywords = {
      "ALL", "AND", "AS", "ASC", "AVG", "BY", "COUNT", "CREATE", "DELETE", "DESC", "DISTINCT",
      "DROP", "FROM", "GROUP", "HAVING", "IN", "INSERT", "INTO", "IS", "LIKE", "MAX", "MIN",
      "NOT", "NULL", "OR", "ORDER", "SELECT", "SET", "SQL", "SUM", "TABLE", "UPDATE", "USER",
      "VALUES", "WHERE"};
  // The cast to unsigned char is needed because std::tolower is undefined for negative char
  // values.
  auto lower = [](std::string w) {
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
  };
  // Later rounds ask for the same keywords after many other words have passed, so an answer
  // remembered for the wrong word would show.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < keywords.size(); ++k) {
      const std::string& word = keywords[k];
      std::string mixed = lower(word);
      mixed[0] = word[0];
      for (const std::string& w : {word, lower(word), mixed}) EXPECT_EQ(IsKeyword(w.c_str()), kTokenKeyword) << w;
      // Near misses of each keyword. The number changes with the round, as in ALL0, ALL100 and
      // ALL200, so every round also brings in words not asked before.
      for (const std::string& w : {word + "S", word.substr(0, word.size() - 1), "x" + word,
                                   word + std::to_string(k + round * 100)}) {
        // A shortened keyword can be a keyword itself: ASC without its last letter is AS. The
        // expected class is therefore looked up in the list.
        const bool isKeyword = std::find(keywords.begin(), keywords.end(), w) != keywords.end();
        EXPECT_EQ(IsKeyword(w.c_str()), isKeyword ? kTokenKeyword : kTokenIdentifier) << w;
      }
    }
    EXPECT_EQ(IsKeyword("selectselectselectselectselect"), kTokenIdentifier);
    EXPECT_EQ(IsKeyword("abcdefghijklmnopqrstuvw"), kTokenIdentifier);  // 23 letters
  }
}

struct NumberRow {
  std::string text;
  int rc;
  double value;
  std::string textOrArg;  // the number's text, or the error argument
  std::uint16_t scale;
};

// The returned text is normalized: blanks after the sign, a plus sign and a trailing point are
// dropped, so "- 12.50" becomes "-12.50" and "12." becomes "12". The scale still tells "12.", with
// 0, from "7", with kNoFraction. The 255 ones are refused although they fit in a token.
TEST(LexerTest, ExpectNumberTable) {
  const NumberRow rows[] = {
      {"- 12.50", 0, -12.5, "-12.50", 2},
      {"12.", 0, 12, "12", 0},
      {"7", 0, 7, "7", kNoFraction},
      {"+3", 0, 3, "3", kNoFraction},
      {".5", 0, 0.5, ".5", 1},
      {"-.25", 0, -0.25, "-.25", 2},
      // Correctly rounded, not built by repeated multiplication by 0.1.
      {"1.23", 0, 1.23, "1.23", 2},
      {"0.123456789", 0, 0.123456789, "0.123456789", 9},
      {"abc", 1015, 0, "<number>", 0},
      {"- x", 1015, 0, "<number>", 0},
      {"-", 1015, 0, "<number>", 0},
      {"1.2.3", 1016, 0, "1.2", 0},
      {std::string(255, '1'), 1016, 0, std::string(255, '1'), 0},
  };
  for (const NumberRow& row : rows) {
    Cursor cursor{row.text.data(), static_cast<std::int32_t>(row.text.size())};
    char token[kTokenSize];
    char errorArg[kTokenSize] = "";
    // Values that no row expects, so a successful call has to set both the number and the scale.
    double value = -99;
    std::uint16_t scale = 9999;
    const int rc = ExpectNumber(errorArg, cursor, value, token, scale);
    ASSERT_EQ(rc, row.rc) << row.text;
    if (rc == 0) {
      // Compares for exact equality, so a result that is off by its last bit fails.
      EXPECT_EQ(value, row.value) << row.text;
      EXPECT_STREQ(token, row.textOrArg.c_str());
      EXPECT_EQ(scale, row.scale) << row.text;
    } else {
      EXPECT_STREQ(errorArg, row.textOrArg.c_str());
    }
  }
}

// 4294967295 is the largest 32-bit value. One more would wrap to 0 and 4294967300 would wrap to 4,
// both of which look like valid results, so each must be refused. For "3.5" the argument is the
// part from the point on, and for "-1" it is the sign alone, as no sign is accepted.
TEST(LexerTest, ExpectUnsignedIntegerRefusesFractionsAndOverflow) {
  const struct {
    const char* text;
    int rc;
    std::uint32_t value;
    const char* arg;
  } rows[] = {
      {"42", 0, 42, ""},
      {"0007", 0, 7, ""},
      {"4294967295", 0, 4294967295u, ""},
      {"3.5", 1016, 0, ".5"},
      {"4294967296", 1016, 0, "4294967296"},
      {"4294967300", 1016, 0, "4294967300"},
      {"99999999999999999999", 1016, 0, "99999999999999999999"},
      {"abc", 1016, 0, "abc"},
      {"-1", 1016, 0, "-"},
  };
  for (const auto& row : rows) {
    Cursor cursor{row.text, static_cast<std::int32_t>(std::strlen(row.text))};
    char token[kTokenSize];
    char errorArg[kTokenSize] = "";
    std::uint32_t value = 12345;
    ASSERT_EQ(ExpectUnsignedInteger(errorArg, cursor, value, token), row.rc) << row.text;
    // The EXPECT macros contain an if and else of their own, but gtest guards them so that this
    // else still belongs to the test of rc.
    if (row.rc == 0)
      EXPECT_EQ(value, row.value) << row.text;
    else
      EXPECT_STREQ(errorArg, row.arg) << row.text;
  }
}

// A null expected text accepts any keyword or symbol, and a mismatch is then reported with a
// placeholder such as "<keyword>". A quoted "FROM" is refused even though its text matches,
// because its class is identifier. Running out of text and an unclosed string keep code 1013
// instead of turning into a mismatch.
TEST(LexerTest, ExpectKeywordAndSymbolArguments) {
  const struct {
    const char* text;
    bool keyword;
    const char* expected;
    int rc;
    const char* arg;
  } rows[] = {
      {"from", true, "FROM", 0, ""},
      {"   ", true, "FROM", 1013, ""},
      {"\"FROM\"", true, "FROM", 1015, "FROM"},
      {"\"FROM\"", true, nullptr, 1015, "<keyword>"},
      {"WHERE", true, "FROM", 1015, "FROM"},
      {"abc", true, nullptr, 1015, "<keyword>"},
      {"(", false, nullptr, 0, ""},
      {"abc", false, nullptr, 1015, "<symbol>"},
      {"(", false, ")", 1015, ")"},
      {"'x", false, ")", 1013, ""},
  };
  for (const auto& row : rows) {
    Cursor cursor{row.text, static_cast<std::int32_t>(std::strlen(row.text))};
    char token[kTokenSize];
    char errorArg[kTokenSize] = "";
    const int rc = row.keyword ? ExpectKeyword(errorArg, cursor, row.expected, token)
                               : ExpectSymbol(errorArg, cursor, row.expected, token);
    EXPECT_EQ(rc, row.rc) << row.text;
    EXPECT_STREQ(errorArg, row.arg) << row.text;
  }
}

TEST(LexerTest, IdentifiersAndStringsGoToTheStringStore) {
  ParseTree tree;
  const char text[] = "[order details] 'It''s' x";
  // The 1 taken off leaves the terminating NUL of the array out of the text.
  Cursor cursor{text, static_cast<std::int32_t>(sizeof text - 1)};
  char token[kTokenSize];
  char errorArg[kTokenSize] = "";
  StringOffset name = kNoString, literal = kNoString, other = kNoString;
  ASSERT_EQ(ExpectIdentifier(errorArg, cursor, tree, name, token), 0);
  ASSERT_EQ(ExpectString(errorArg, cursor, tree, literal, token), 0);
  // Both texts are read after both were stored, so the first offset has to stay valid when the
  // second text is added.
  EXPECT_STREQ(tree.Text(name), "order details");
  EXPECT_STREQ(tree.Text(literal), "It's");
  // The third token is an identifier, so ExpectString refuses it and leaves the offset at
  // kNoString.
  EXPECT_EQ(ExpectString(errorArg, cursor, tree, other, token), 1015);
  EXPECT_STREQ(errorArg, "<string>");
  EXPECT_EQ(other, kNoString);
}

}  // namespace
