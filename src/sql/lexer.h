// The SQL lexer: cuts statement text into tokens for the parser. It has no
// state of its own (beyond a memo, per thread, of the classes of the words it
// read last); the caller carries a Cursor that each call advances.
//
// Every operation returns 0 or a message number. On failure the text that
// the message's "%s" stands for is written to errorArg (256 bytes, the
// statement's errorArg; may be null), an empty text when the message has no
// argument, and the cursor is left wherever the lexer stopped: a caller that
// tries alternatives saves the cursor and puts it back itself.
#pragma once

#include <cstdint>

#include "sql/parse_tree.h"

// The next unread character and the number of characters left. The count ends
// the text; a NUL inside it ends the statement too.
struct Cursor {
  const char* next;
  std::int32_t remaining;
};

enum TokenClass : std::int16_t {
  kTokenEnd = 0,         // nothing but blanks left, or a NUL met
  kTokenSymbol = 1,      // ( ) * + , / = ? - . < <= <> > >=, and a final ";"
  kTokenNumber = 2,      // digits with at most one '.'
  kTokenString = 3,      // contents of '...', '' reduced to '
  kTokenIdentifier = 4,  // a word that is no keyword, or the contents of "..."
  kTokenKeyword = 5,     // a word of the keyword list, as written
  kTokenEscape = 6,      // {...} or --...--, delimiters included
};

// Token and error argument buffers hold this many bytes (255 characters).
constexpr int kTokenSize = 256;
constexpr int kMaxTokenLength = kTokenSize - 1;

// Scale given by ExpectNumber for a number without a '.'.
constexpr std::uint16_t kNoFraction = 65535;

// One token into token (kTokenSize bytes): 0, 1013, 1014 or 1016. A
// semicolon continues a word like any other character, except the one that
// ends the statement (only blanks behind it): that is the Symbol ";".
int NextToken(char* errorArg, Cursor& cursor, char* token, TokenClass& tokenClass);

// kTokenKeyword when the word is one of the 35 keywords (case ignored), else
// kTokenIdentifier.
TokenClass IsKeyword(const char* word);

// A Symbol, equal to expected (case ignored) when expected is not null;
// otherwise 1015 with expected or "<symbol>".
int ExpectSymbol(char* errorArg, Cursor& cursor, const char* expected, char* token);

// A Number of digits only whose value fits 32 bits; otherwise 1016 with the
// token text (from the '.' onward when it holds one).
int ExpectUnsignedInteger(char* errorArg, Cursor& cursor, std::uint32_t& value, char* token);

// An optional sign symbol and a Number. token receives the number's text
// ("-" and the digits when negative, a trailing '.' dropped), scale the
// count of fraction digits or kNoFraction, value the correctly rounded double
// of the text. 1015 "<number>" when no Number follows, 1016 when it is
// malformed or 255 characters long.
int ExpectNumber(char* errorArg, Cursor& cursor, double& value, char* token, std::uint16_t& scale);

// An Identifier, stored in the tree's string store (1001 when it cannot grow);
// otherwise 1015 "<identifier>".
int ExpectIdentifier(char* errorArg, Cursor& cursor, ParseTree& tree, StringOffset& name,
                     char* token);

// A Keyword, equal to expected (case ignored) when expected is not null.
// 1013 when only blanks are left; 1015 with expected or "<keyword>" otherwise
// (a double quote next is never a keyword, and nothing is read).
int ExpectKeyword(char* errorArg, Cursor& cursor, const char* expected, char* token);

// A String, stored as ExpectIdentifier does; otherwise 1015 "<string>".
int ExpectString(char* errorArg, Cursor& cursor, ParseTree& tree, StringOffset& text, char* token);

// Writes an error argument (cut to 255 characters); null errorArg is ignored.
void SetErrorArg(char* errorArg, const char* text);
