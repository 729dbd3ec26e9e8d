// The SQL parser: statement text to a ParseTree. It checks form only; names
// and types are settled by semantic analysis.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/parse_tree.h"

struct ISAMDatabase;

// Expressions and conditions may nest this deep (parentheses, aggregate
// arguments); deeper text is refused with 1001 rather than exhausting the
// stack here or in the walks over the tree that follow.
constexpr int kMaxNesting = 200;
// Arithmetic and OR operators chained in one statement. A chain becomes a
// tree as deep as it is long, which the recursive walks of analysis and
// evaluation descend; longer chains are refused with 1001 as well. (AND
// chains are walked in loops everywhere and are not counted.)
constexpr int kMaxChainedOperators = 4000;

// Parses length characters of text (a NUL inside also ends it). On success
// returns 0 and hands over a tree whose root is the statement node and whose
// header holds the database. On failure returns the message number (1001,
// 1013 to 1018), writes its "%s" text to errorArg (256 bytes; empty when the
// message has none; may be null) and leaves tree empty.
int ParseStatement(char* errorArg, ISAMDatabase* database, const char* text, std::int32_t length,
                   std::unique_ptr<ParseTree>& tree);
