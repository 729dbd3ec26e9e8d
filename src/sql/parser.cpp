// Recursive-descent parser, one function per production. Each takes the
// parser state (error argument, cursor, tree, token buffer) and an out index
// of the node it built, and returns 0 or a message number.
//
// Alternatives are tried by saving a Mark and restoring it when the try
// fails. A Mark also holds the end of the parameter-marker chain, so markers
// read in an abandoned try are taken off the chain again and the markers end
// up numbered once each, in text order.
#include "sql/parser.h"

#include <cstring>
#include <new>

#include "convert/text_forms.h"
#include "platform/env.h"
#include "resources/messages.h"
#include "sql/lexer.h"

namespace {

// The productions below share one Parser and call each other from statement to clause, condition,
// expression and term, each handing back the index of what it built. A node is normally made after
// its operands, and fields are written through the index because any allocation may move the
// array. token holds only the last token read, so a text that must outlive the next read goes into
// the tree's string store first. An abandoned try leaves its nodes and strings in the tree, where
// nothing refers to them.
struct Parser {
  char* errorArg;
  Cursor cursor;
  ParseTree& tree;
  NodeIndex lastParam = kNoNode;  // end of the marker chain
  // Not part of a Mark: the Nest objects of an abandoned try have already taken their counts back
  // when it returns.
  int depth = 0;
  int chained = 0;  // arithmetic and OR operators read so far
  char token[kTokenSize] = {};
};

// What a failed try must give back. chained is included so that operators read in an abandoned try
// are not counted again when the same text is read a second time.
struct Mark {
  Cursor cursor;
  NodeIndex lastParam;
  int chained;
};

Mark Save(const Parser& p) { return {p.cursor, p.lastParam, p.chained}; }

// Cuts the marker chain back to where it ended at the mark. With marker 1 read before the mark and
// marker 2 after it, marker 1 becomes the end again and the next "?" gets number 2. The node of
// the dropped marker stays in the array, unlinked. The token buffer and the error argument are not
// put back.
void Restore(Parser& p, const Mark& m) {
  p.cursor = m.cursor;
  p.chained = m.chained;
  if (p.lastParam != m.lastParam) {
    // Without a marker at the time of the mark there is no node whose link could be cut, so the
    // head of the chain is cleared instead.
    if (m.lastParam == kNoNode)
      p.tree.firstParam = kNoNode;
    else
      p.tree[m.lastParam].param.next = kNoNode;
    p.lastParam = m.lastParam;
  }
}

// Errors that no alternative can get past: they end the parse at once.
bool Fatal(int rc) { return rc == kErrMemory || rc == kErrMalformedEscape; }

// Returns the code so that a caller can report and leave in one expression. A later failure
// overwrites the argument, so after several tries the text belongs to the last one that failed.
int Fail(Parser& p, int code, const char* argument) {
  SetErrorArg(p.errorArg, argument);
  return code;
}

// The node starts with its links and strings at "none", which is why callers set only the fields
// they have, for instance no right operand for NOT or unary minus. The array may move here, so a
// Node reference taken before the call must not be used after it.
int New(Parser& p, NodeKind kind, NodeIndex& out) {
  out = AllocNode(p.tree, kind);
  return out == kNoNode ? Fail(p, kErrMemory, "") : 0;
}

// Compares the text alone, not the token class. Callers first make sure they hold a keyword or a
// symbol, since a string or a quoted name can have the same text.
bool Is(const Parser& p, const char* text) { return platform::EqualNoCase(p.token, text); }

// Keyword / symbol helpers.
int Keyword(Parser& p, const char* expected) {
  return ExpectKeyword(p.errorArg, p.cursor, expected, p.token);
}
// A null expected accepts whichever symbol comes next, and the caller then tells them apart with
// Is.
int Symbol(Parser& p, const char* expected) {
  return ExpectSymbol(p.errorArg, p.cursor, expected, p.token);
}
int Identifier(Parser& p, StringOffset& name) {
  return ExpectIdentifier(p.errorArg, p.cursor, p.tree, name, p.token);
}

// Tries an optional keyword: true when it was there, else the cursor is back.
bool OptionalKeyword(Parser& p, const char* expected) {
  // Any failure counts as "not there", even a token the lexer cannot read. That loses nothing,
  // because the cursor goes back and the next read meets the same text again.
  const Mark m = Save(p);
  if (Keyword(p, expected) == 0) return true;
  Restore(p, m);
  return false;
}
bool OptionalSymbol(Parser& p, const char* expected) {
  const Mark m = Save(p);
  if (Symbol(p, expected) == 0) return true;
  Restore(p, m);
  return false;
}

// Counts nesting on the way into an expression or condition.
struct Nest {
  // The destructor takes the count back on every return path, errors included. Expression and
  // Condition share the one counter, so "((a))" in a select list reaches depth 3: the outer
  // expression and one for each parenthesis. A depth of exactly kMaxNesting is still accepted.
  Parser& p;
  explicit Nest(Parser& parser) : p(parser) { ++p.depth; }
  ~Nest() { --p.depth; }
  bool TooDeep() const { return p.depth > kMaxNesting; }
};

// Declared ahead because the grammar is circular: Primary and Aggregate go back into Expression,
// and Predicate goes back into Condition.
int Condition(Parser& p, NodeIndex& out);
int Expression(Parser& p, NodeIndex& out);

// ---- Names ------------------------------------------------------------------

// column-ref: identifier [ "." identifier ]
int ColumnRef(Parser& p, NodeIndex& out) {
  StringOffset first;
  if (int rc = Identifier(p, first)) return rc;
  StringOffset qualifier = kNoString, name = first;
  // The mark lies behind the first name, so a missing "." costs only the look at the next token.
  // For "p.a" the first name turns into the qualifier and "a" into the name; for "a" alone the
  // name stays and the qualifier is none. If no identifier follows the ".", the "." is handed back
  // too and is left for the caller to judge.
  const Mark m = Save(p);
  StringOffset second;
  int rc = Symbol(p, ".");
  if (rc == 0) rc = Identifier(p, second);
  if (rc == 0) {
    qualifier = first;
    name = second;
  } else {
    if (rc == kErrMemory) return rc;
    Restore(p, m);
  }
  if (int rc2 = New(p, NodeKind::ColumnRef, out)) return rc2;
  p.tree[out].columnRef.qualifier = qualifier;
  p.tree[out].columnRef.name = name;
  return 0;
}

// table: identifier [ identifier ]; table-name: identifier (withAlias false)
int TableRef(Parser& p, NodeIndex& out, bool withAlias) {
  StringOffset name, alias = kNoString;
  if (int rc = Identifier(p, name)) return rc;
  if (withAlias) {
    // The alias is tried, not required. In "FROM t WHERE" the next word is a keyword, so the
    // identifier read fails and the word is put back for the clause that expects it. Only lack of
    // memory ends the parse here.
    const Mark m = Save(p);
    if (int rc = Identifier(p, alias)) {
      if (rc == kErrMemory) return rc;
      Restore(p, m);
      alias = kNoString;
    }
  }
  if (int rc = New(p, NodeKind::TableRef, out)) return rc;
  p.tree[out].tableRef.name = name;
  p.tree[out].tableRef.alias = alias;
  return 0;
}

// ---- Terms ------------------------------------------------------------------

int ParamMarker(Parser& p, NodeIndex& out) {
  if (int rc = New(p, NodeKind::Param, out)) return rc;
  ParseTree& t = p.tree;
  if (p.lastParam == kNoNode) {
    t[out].param.number = 1;
    t.firstParam = out;
  } else {
    // The number comes from the marker before it and not from a separate counter, so cutting the
    // chain in Restore is enough to make the numbering right again.
    t[out].param.number = static_cast<std::uint16_t>(t[p.lastParam].param.number + 1);
    t[p.lastParam].param.next = out;
  }
  p.lastParam = out;
  return 0;
}

// A decimal literal's text in its normal form: no leading zeros, exactly
// scale fraction digits, no sign on a zero. The literal already has exactly
// scale fraction digits and precision covers all its digits, so nothing is
// ever cut here.
void NormaliseDecimal(const char* source, char* dest, int scale) {
  // With scale 2, "-007.50" becomes "-7.50", "0.50" becomes ".50" and "-0.00" becomes ".00". The
  // sign is set aside first, so that the zeros behind it can be skipped, and is written back only
  // once the value is known not to be zero.
  const bool negative = source[0] == '-';
  if (negative) ++source;
  while (*source == '0') ++source;
  const char* point = std::strchr(source, '.');
  const std::size_t integerDigits = point ? static_cast<std::size_t>(point - source) : std::strlen(source);
  // The value is zero when no integer digit is left after the leading zeros and every fraction
  // digit is '0'. Both parts must be looked at before the sign can be written.
  bool zero = integerDigits == 0;
  if (point != nullptr) {
    for (const char* f = point + 1; *f != '\0'; ++f) zero = zero && *f == '0';
  }
  char* d = dest;
  if (negative && !zero) *d++ = '-';
  std::memcpy(d, source, integerDigits);
  d += integerDigits;
  if (scale > 0 && point != nullptr) {
    *d++ = '.';
    // Copies exactly scale bytes without a terminator, so the source must hold that many fraction
    // digits; the terminator is added below.
    std::memcpy(d, point + 1, static_cast<std::size_t>(scale));
    d += scale;
  }
  *d = '\0';
}

// Expects the number's text still in p.token, as ExpectNumber left it, and so must run before
// anything else is read.
int NumberLiteral(Parser& p, double value, std::uint16_t scale, NodeIndex& out) {
  const std::size_t length = std::strlen(p.token);
  // Two bytes more than the text: its terminator and a sign analysis may add.
  const StringOffset text = AllocString(p.tree, static_cast<std::int32_t>(length + 2));
  if (text == kNoString) return Fail(p, kErrMemory, "");
  if (int rc = New(p, NodeKind::NumberLit, out)) return rc;
  // Taken after both allocations, because either could have moved the area it allocates from.
  // Nothing below allocates, so the reference and the text pointer stay good.
  Node& n = p.tree[out];
  n.numberLit.value = value;
  n.numberLit.text = text;
  // Up to nine characters without a '.' cannot exceed 999999999, which fits a 32-bit integer. So
  // "42" is an INTEGER of precision 10 with its text kept as written, while "1234567890" has ten
  // characters and becomes a DECIMAL of precision 10 and scale 0. A minus sign counts as one of
  // the characters.
  if (length < 10 && scale == kNoFraction) {
    n.valueType = kValueInteger;
    n.sqlType = kSqlInteger;
    n.precision = 10;
    n.scale = 0;
    std::memcpy(p.tree.Text(text), p.token, length + 1);
  } else {
    // Counts the digits as written, before normalising: "0012.50" gets precision 6 and scale 2
    // although its stored text is "12.50". "3.14" gets precision 3 and scale 2.
    std::uint32_t digits = 0;
    for (const char* c = p.token; *c != '\0'; ++c) digits += (*c >= '0' && *c <= '9');
    const int fraction = scale == kNoFraction ? 0 : scale;
    n.valueType = kValueNumeric;
    n.sqlType = kSqlDecimal;
    n.precision = digits;
    n.scale = static_cast<std::int16_t>(fraction);
    NormaliseDecimal(p.token, p.tree.Text(text), fraction);
  }
  return 0;
}

// The escape's form decides the literal: date, time and timestamp are tried in turn on the whole
// token, delimiters included, and the first that reads it wins. A clause that fits none of them is
// a fatal error, so no other alternative is tried after it.
int EscapeLiteral(Parser& p, NodeIndex& out) {
  DateValue date;
  TimeValue time;
  TimestampValue timestamp;
  if (ParseDate(p.token, kNts, &date) == 0) {
    if (int rc = New(p, NodeKind::DateLit, out)) return rc;
    p.tree[out].dateLit.date = date;
  } else if (ParseTime(p.token, kNts, &time) == 0) {
    if (int rc = New(p, NodeKind::TimeLit, out)) return rc;
    p.tree[out].timeLit.time = time;
  } else if (ParseTimestamp(p.token, kNts, &timestamp) == 0) {
    if (int rc = New(p, NodeKind::TimestampLit, out)) return rc;
    p.tree[out].timestampLit.timestamp = timestamp;
  } else {
    return Fail(p, kErrMalformedEscape, p.token);
  }
  return 0;
}

// simple-term: string, "?", "USER", signed number, escape clause.
int SimpleTerm(Parser& p, NodeIndex& out) {
  // One mark serves every alternative, since they all start at the same token. It is restored
  // after the string and the number tries; the two optional reads between them put the cursor back
  // themselves.
  Mark m = Save(p);
  StringOffset text;
  int rc = ExpectString(p.errorArg, p.cursor, p.tree, text, p.token);
  if (rc == 0) {
    if (int rc2 = New(p, NodeKind::StringLit, out)) return rc2;
    p.tree[out].stringLit.text = text;
    return 0;
  }
  if (rc == kErrMemory) return rc;
  Restore(p, m);
  if (OptionalSymbol(p, "?")) return ParamMarker(p, out);
  if (OptionalKeyword(p, "USER")) return New(p, NodeKind::UserLit, out);
  double value = 0;
  std::uint16_t scale = kNoFraction;
  if (ExpectNumber(p.errorArg, p.cursor, value, p.token, scale) == 0)
    return NumberLiteral(p, value, scale, out);
  Restore(p, m);
  TokenClass cls;
  // Reads the token once more without expecting a class, so that an error of the lexer itself,
  // such as a malformed escape, reaches the caller instead of being lost in the tries above.
  if (int rc2 = NextToken(p.errorArg, p.cursor, p.token, cls)) return rc2;
  if (cls != kTokenEscape) return Fail(p, kErrExpectedToken, "<simpleterm>");
  return EscapeLiteral(p, out);
}

// aggregate: COUNT "(" "*" ")" or (AVG|MAX|MIN|SUM) "(" expression ")".
// committed is set once the function name was read; from there on a failure
// is the primary's error.
int Aggregate(Parser& p, NodeIndex& out, bool& committed) {
  committed = false;
  // Accepts any keyword and sorts it out below. Another keyword fails with committed still false,
  // so Primary goes on to its remaining alternatives.
  if (int rc = Keyword(p, nullptr)) return rc;
  std::uint16_t function;
  if (Is(p, "COUNT"))
    function = kAggCount;
  else if (Is(p, "AVG"))
    function = kAggAvg;
  else if (Is(p, "MAX"))
    function = kAggMax;
  else if (Is(p, "MIN"))
    function = kAggMin;
  else if (Is(p, "SUM"))
    function = kAggSum;
  else
    return Fail(p, kErrExpectedToken, "COUNT, AVG, MAX, MIN, or SUM");
  committed = true;
  if (int rc = Symbol(p, "(")) return rc;
  NodeIndex argument = kNoNode;
  // COUNT takes "*" and nothing else, and its argument stays kNoNode. The other functions take a
  // full expression, in which this grammar does not refuse a further aggregate.
  if (function == kAggCount) {
    if (int rc = Symbol(p, "*")) return rc;
  } else if (int rc = Expression(p, argument)) {
    return rc;
  }
  if (int rc = Symbol(p, ")")) return rc;
  if (int rc = New(p, NodeKind::Aggregate, out)) return rc;
  p.tree[out].aggregate.function = function;
  p.tree[out].aggregate.argument = argument;
  return 0;
}

// primary: simple-term, aggregate, "(" expression ")", column-ref. next: the
// class of the token at the cursor when the caller read it without error, or
// null.
int Primary(Parser& p, NodeIndex& out, const TokenClass* next) {
  const Mark m = Save(p);
  // An identifier next can only start a column reference, and a well-formed
  // number only a number literal: every other alternative would fail on its
  // first token. Those two common cases skip the tries (the look ahead
  // writes no error argument).
  TokenClass cls = kTokenEnd;
  bool known = next != nullptr;
  if (known) {
    cls = *next;
  } else {
    // The look ahead works on a copy of the cursor and a buffer of its own, so neither the
    // parser's position nor its token changes.
    Cursor ahead = p.cursor;
    char token[kTokenSize];
    known = NextToken(nullptr, ahead, token, cls) == 0;
  }
  if (known && cls == kTokenIdentifier) return ColumnRef(p, out);
  if (known && cls == kTokenNumber) {
    double value = 0;
    std::uint16_t scale = kNoFraction;
    if (ExpectNumber(p.errorArg, p.cursor, value, p.token, scale) == 0)
      return NumberLiteral(p, value, scale, out);
    Restore(p, m);
  }
  int rc = SimpleTerm(p, out);
  if (rc == 0 || Fatal(rc)) return rc;
  // The order from here on is aggregate, parenthesis, column reference, each from the same mark. A
  // non-fatal failure inside the parentheses also falls through to ColumnRef, so the error the
  // caller sees is then the one ColumnRef gives at the "(".
  Restore(p, m);
  bool committed = false;
  rc = Aggregate(p, out, committed);
  if (rc == 0 || committed || Fatal(rc)) return rc;
  Restore(p, m);
  rc = Symbol(p, "(");
  if (rc == 0) rc = Expression(p, out);
  if (rc == 0) rc = Symbol(p, ")");
  if (rc == 0 || Fatal(rc)) return rc;
  Restore(p, m);
  return ColumnRef(p, out);
}

// unary: [ "-" | "+" ] primary
int Unary(Parser& p, NodeIndex& out) {
  // The next token, read once for the sign and for the primary's choice.
  Cursor ahead = p.cursor;
  char token[kTokenSize];
  TokenClass cls;
  const bool read = NextToken(nullptr, ahead, token, cls) == 0;
  bool negate = false;
  const TokenClass* next = read ? &cls : nullptr;
  if (read && cls == kTokenSymbol && (token[0] == '-' || token[0] == '+') && token[1] == '\0') {
    negate = token[0] == '-';
    // Taking over the look-ahead cursor consumes the sign without reading it twice. The class read
    // belongs to the sign, not to the operand, so next is cleared and Primary looks for itself.
    p.cursor = ahead;
    std::memcpy(p.token, token, 2);
    next = nullptr;
  }
  NodeIndex operand;
  if (int rc = Primary(p, operand, next)) return rc;
  // A plus leaves no node. A minus wraps the operand, so "-5" is a negation above the literal 5.
  // Only one sign is taken here; a second one is accepted only directly before a number, where
  // ExpectNumber reads it as part of the literal.
  if (!negate) {
    out = operand;
    return 0;
  }
  if (int rc = New(p, NodeKind::Arith, out)) return rc;
  p.tree[out].arith.op = kOpNegate;
  p.tree[out].arith.left = operand;
  return 0;
}

// Left-grouping binary chains: term { (*|/) unary }, expression { (+|-) term }.
int BinaryChain(Parser& p, NodeIndex& out, int (*operand)(Parser&, NodeIndex&), const char* first,
                Operator firstOp, const char* second, Operator secondOp) {
  // For "a - b - c" left is first a, then the node (a - b), then ((a - b) - c): each finished node
  // becomes the left operand of the next, which gives subtraction and division their usual
  // grouping.
  NodeIndex left;
  if (int rc = operand(p, left)) return rc;
  for (;;) {
    const Mark m = Save(p);
    Operator op;
    const bool symbol = Symbol(p, nullptr) == 0;
    if (symbol && Is(p, first)) {
      op = firstOp;
    } else if (symbol && Is(p, second)) {
      op = secondOp;
    } else {
      // A symbol that is neither operator, such as ")" or ",", belongs to a caller and is put
      // back. This is the normal end of a chain, not an error.
      Restore(p, m);
      out = left;
      return 0;
    }
    // The loop uses no nesting level per operator, so the depth limit does not see a long chain.
    // This count bounds it instead, over the whole statement and not per chain, and running over
    // it is reported like lack of memory.
    if (++p.chained > kMaxChainedOperators) return Fail(p, kErrMemory, "");
    NodeIndex right;
    if (int rc = operand(p, right)) return rc;
    NodeIndex node;
    if (int rc = New(p, NodeKind::Arith, node)) return rc;
    p.tree[node].arith.op = op;
    p.tree[node].arith.left = left;
    p.tree[node].arith.right = right;
    left = node;
  }
}

// Multiplication and division sit one level below addition, so "1 + 2 * 3" gives an addition whose
// right operand is the product.
int Term(Parser& p, NodeIndex& out) {
  return BinaryChain(p, out, Unary, "*", kOpMultiply, "/", kOpDivide);
}

// Entered again for each parenthesis and each aggregate argument, which makes it the place where
// the nesting of expressions is counted.
int Expression(Parser& p, NodeIndex& out) {
  Nest nest(p);
  if (nest.TooDeep()) return Fail(p, kErrMemory, "");
  return BinaryChain(p, out, Term, "+", kOpAdd, "-", kOpSubtract);
}

// ---- Conditions -------------------------------------------------------------

// value-list: ( "NULL" | expression ) { "," ( "NULL" | expression ) }
int ValueList(Parser& p, NodeIndex& out) {
  NodeIndex last = kNoNode;
  out = kNoNode;
  do {
    NodeIndex value;
    // NULL has to be tested first because Expression does not accept it. At least one value is
    // required, so an empty "()" fails in Expression.
    if (OptionalKeyword(p, "NULL")) {
      if (int rc = New(p, NodeKind::NullLit, value)) return rc;
    } else if (int rc = Expression(p, value)) {
      return rc;
    }
    NodeIndex item;
    if (int rc = New(p, NodeKind::ValueListItem, item)) return rc;
    p.tree[item].valueListItem.item = value;
    if (last == kNoNode)
      out = item;
    else
      p.tree[last].valueListItem.next = item;
    last = item;
  } while (OptionalSymbol(p, ","));
  return 0;
}

// like-pattern: string, "?" or "USER".
int LikePattern(Parser& p, NodeIndex& out) {
  const Mark m = Save(p);
  StringOffset text;
  int rc = ExpectString(p.errorArg, p.cursor, p.tree, text, p.token);
  if (rc == 0) {
    if (int rc2 = New(p, NodeKind::StringLit, out)) return rc2;
    p.tree[out].stringLit.text = text;
    return 0;
  }
  if (rc == kErrMemory) return rc;
  Restore(p, m);
  if (OptionalSymbol(p, "?")) return ParamMarker(p, out);
  // The last alternative is required rather than tried, so a pattern that is none of the three is
  // reported with "USER" as the expected text.
  if (int rc2 = Keyword(p, "USER")) return rc2;
  return New(p, NodeKind::UserLit, out);
}

int Predicate(Parser& p, NodeIndex& out) {
  // 1. A parenthesised condition; if that fails the text may still be a
  //    parenthesised expression such as (a+1) > 2.
  const Mark m = Save(p);
  int rc = Symbol(p, "(");
  NodeIndex inner;
  if (rc == 0) rc = Condition(p, inner);
  if (rc == 0) rc = Symbol(p, ")");
  if (rc == 0) {
    out = inner;
    return 0;
  }
  // The nesting and operator limits report kErrMemory as well, so reaching one of them inside the
  // parentheses ends the parse here instead of starting a second reading of the same text.
  if (Fatal(rc)) return rc;
  // In "(? + 1) > 2" the first try reads the "?" as marker 1 and then fails at ")", where it
  // wanted a comparison. Restoring unlinks that marker, and the expression below reads it again as
  // marker 1.
  Restore(p, m);

  NodeIndex left, right = kNoNode;
  // Parentheses leave no node of their own, so "(a)" yields the column reference itself and the IS
  // test below accepts it too.
  if (int rc2 = Expression(p, left)) return rc2;
  std::uint16_t op = 0;

  // IS [NOT] NULL, after a bare column reference only.
  if (p.tree[left].kind == NodeKind::ColumnRef && OptionalKeyword(p, "IS")) {
    if (int rc2 = Keyword(p, nullptr)) return rc2;
    // IS NULL is stored as an equality and IS NOT NULL as an inequality with a NullLit on the
    // right. An ordinary comparison cannot be confused with them, because its right side comes
    // from Expression, which never gives a NullLit.
    op = kOpEqual;
    if (Is(p, "NOT")) {
      op = kOpNotEqual;
      if (int rc2 = Keyword(p, "NULL")) return rc2;
    } else if (!Is(p, "NULL")) {
      return Fail(p, kErrExpectedToken, "NULL");
    }
    if (int rc2 = New(p, NodeKind::NullLit, right)) return rc2;
  } else {
    const Mark beforeOperator = Save(p);
    // A symbol must be one of the six comparison operators, and any other is an error at once.
    // Only when no symbol follows is the cursor put back and a keyword operator read.
    if (Symbol(p, nullptr) == 0) {
      if (Is(p, ">"))
        op = kOpGreater;
      else if (Is(p, ">="))
        op = kOpGreaterEqual;
      else if (Is(p, "<"))
        op = kOpLess;
      else if (Is(p, "<="))
        op = kOpLessEqual;
      else if (Is(p, "="))
        op = kOpEqual;
      else if (Is(p, "<>"))
        op = kOpNotEqual;
      else
        return Fail(p, kErrExpectedToken, "=, <>, <, <=, >, or >=");
      if (int rc2 = Expression(p, right)) return rc2;
    } else {
      Restore(p, beforeOperator);
      if (int rc2 = Keyword(p, nullptr)) return rc2;
      if (Is(p, "NOT")) {
        if (OptionalKeyword(p, "LIKE")) {
          op = kOpNotLike;
        } else {
          // After NOT only LIKE and IN can follow. LIKE was tried just above, so IN is required
          // here and is what the error names.
          if (int rc2 = Keyword(p, "IN")) return rc2;
          op = kOpNotIn;
        }
      } else if (Is(p, "LIKE")) {
        op = kOpLike;
      } else if (Is(p, "IN")) {
        op = kOpIn;
      } else {
        return Fail(p, kErrExpectedToken, "IN, NOT IN, LIKE, or NOT LIKE");
      }
      if (op == kOpIn || op == kOpNotIn) {
        if (int rc2 = Symbol(p, "(")) return rc2;
        if (int rc2 = ValueList(p, right)) return rc2;
        if (int rc2 = Symbol(p, ")")) return rc2;
      } else if (int rc2 = LikePattern(p, right)) {
        return rc2;
      }
    }
  }
  if (int rc2 = New(p, NodeKind::Comparison, out)) return rc2;
  p.tree[out].comparison.op = op;
  p.tree[out].comparison.left = left;
  p.tree[out].comparison.right = right;
  return 0;
}

// factor: [ "NOT" ] predicate
int Factor(Parser& p, NodeIndex& out) {
  // NOT covers one predicate only: "NOT a = 1 AND b = 2" negates the first comparison and leaves
  // the second alone.
  const bool negated = OptionalKeyword(p, "NOT");
  NodeIndex predicate;
  if (int rc = Predicate(p, predicate)) return rc;
  if (!negated) {
    out = predicate;
    return 0;
  }
  if (int rc = New(p, NodeKind::BoolOp, out)) return rc;
  p.tree[out].boolOp.op = kOpNot;
  p.tree[out].boolOp.left = predicate;
  return 0;
}

// Right-grouping chains: and-term [ "AND" and-term ], condition [ "OR"
// condition ]. Built in a loop (each new BoolOp hangs in the right operand of
// the one before) so a long chain costs no stack.
int BoolChain(Parser& p, NodeIndex& out, int (*operand)(Parser&, NodeIndex&), const char* keyword,
              Operator op) {
  // For "a AND b AND c" the first node holds a, the second holds b and fills the open right side
  // of the first, and c closes the second: a AND (b AND c). Without the keyword the single operand
  // is returned and no BoolOp is made.
  NodeIndex term;
  if (int rc = operand(p, term)) return rc;
  NodeIndex hole = kNoNode;  // the last BoolOp, whose right operand is still open
  out = kNoNode;
  while (OptionalKeyword(p, keyword)) {
    // Only OR counts toward the statement's operator limit; an AND chain of any length passes this
    // check.
    if (op == kOpOr && ++p.chained > kMaxChainedOperators) return Fail(p, kErrMemory, "");
    NodeIndex node;
    if (int rc = New(p, NodeKind::BoolOp, node)) return rc;
    p.tree[node].boolOp.op = op;
    p.tree[node].boolOp.left = term;
    // The first node is the top of the chain and becomes the result. Every later one goes into the
    // right side left open by the node before it.
    if (hole == kNoNode)
      out = node;
    else
      p.tree[hole].boolOp.right = node;
    hole = node;
    if (int rc = operand(p, term)) return rc;
  }
  if (hole == kNoNode)
    out = term;
  else
    p.tree[hole].boolOp.right = term;
  return 0;
}

// AND is read below OR and so binds tighter: "a OR b AND c" means a OR (b AND c).
int AndTerm(Parser& p, NodeIndex& out) { return BoolChain(p, out, Factor, "AND", kOpAnd); }

int Condition(Parser& p, NodeIndex& out) {
  Nest nest(p);
  if (nest.TooDeep()) return Fail(p, kErrMemory, "");
  return BoolChain(p, out, AndTerm, "OR", kOpOr);
}

// ---- Clauses ----------------------------------------------------------------

// where / having: [ keyword condition ]
int OptionalCondition(Parser& p, const char* keyword, NodeIndex& out) {
  // An absent clause is a success with kNoNode. Once the keyword has been read the condition is
  // required, and its errors are passed on.
  out = kNoNode;
  if (!OptionalKeyword(p, keyword)) return 0;
  return Condition(p, out);
}

// select-item { "," select-item }, select-item: expression [ [AS] identifier ]
int SelectList(Parser& p, NodeIndex& out) {
  NodeIndex last = kNoNode;
  out = kNoNode;
  do {
    NodeIndex expression;
    if (int rc = Expression(p, expression)) return rc;
    StringOffset alias = kNoString;
    // After AS a name is required. Without AS it is only tried, so in "a FROM t" the keyword FROM
    // is put back and the item has no alias.
    if (OptionalKeyword(p, "AS")) {
      if (int rc = Identifier(p, alias)) return rc;
    } else {
      const Mark m = Save(p);
      if (int rc = Identifier(p, alias)) {
        if (rc == kErrMemory) return rc;
        Restore(p, m);
        alias = kNoString;
      }
    }
    NodeIndex item;
    if (int rc = New(p, NodeKind::ValueListItem, item)) return rc;
    p.tree[item].valueListItem.item = expression;
    p.tree[item].valueListItem.alias = alias;
    if (last == kNoNode)
      out = item;
    else
      p.tree[last].valueListItem.next = item;
    last = item;
  } while (OptionalSymbol(p, ","));
  return 0;
}

int TableList(Parser& p, NodeIndex& out) {
  NodeIndex last = kNoNode;
  out = kNoNode;
  do {
    NodeIndex table, item;
    // The select's table list is the one place where an alias is allowed; INSERT, DELETE and
    // UPDATE pass false.
    if (int rc = TableRef(p, table, true)) return rc;
    if (int rc = New(p, NodeKind::TableListItem, item)) return rc;
    p.tree[item].tableListItem.table = table;
    if (last == kNoNode)
      out = item;
    else
      p.tree[last].tableListItem.next = item;
    last = item;
  } while (OptionalSymbol(p, ","));
  return 0;
}

// group-by: [ "GROUP" "BY" column-ref { "," column-ref } ]
int GroupBy(Parser& p, NodeIndex& out) {
  out = kNoNode;
  if (!OptionalKeyword(p, "GROUP")) return 0;
  // GROUP commits to the clause, so a missing BY is an error. Items are column references only; a
  // position number, as ORDER BY allows, is refused.
  if (int rc = Keyword(p, "BY")) return rc;
  NodeIndex last = kNoNode;
  do {
    NodeIndex column, item;
    if (int rc = ColumnRef(p, column)) return rc;
    if (int rc = New(p, NodeKind::GroupItem, item)) return rc;
    p.tree[item].groupItem.column = column;
    if (last == kNoNode)
      out = item;
    else
      p.tree[last].groupItem.next = item;
    last = item;
  } while (OptionalSymbol(p, ","));
  return 0;
}

bool AllDigits(const char* text) {
  // An empty token is no number, so an error that left no text behind is not taken for an ordinal
  // that is too large.
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// order-item: ( unsigned | column-ref ) [ "ASC" | "DESC" ]
int OrderItem(Parser& p, NodeIndex& out) {
  NodeIndex sortItem;
  const Mark m = Save(p);
  std::uint32_t ordinal = 0;
  // "2" becomes an INTEGER literal. "4294967296" is all digits but exceeds 32 bits, so its error
  // is returned. Whatever else fails, such as a name, is read again as a column reference.
  const int rc = ExpectUnsignedInteger(p.errorArg, p.cursor, ordinal, p.token);
  if (rc == 0) {
    const StringOffset text = StoreString(p.tree, p.token);
    if (text == kNoString) return Fail(p, kErrMemory, "");
    if (int rc2 = New(p, NodeKind::NumberLit, sortItem)) return rc2;
    Node& n = p.tree[sortItem];
    n.valueType = kValueInteger;
    n.sqlType = kSqlInteger;
    n.precision = 10;
    n.scale = 0;
    n.numberLit.value = static_cast<double>(ordinal);
    n.numberLit.text = text;
  } else {
    // An ordinal too large for 32 bits is a malformed number, not a column.
    if (rc == kErrMalformedNumber && AllDigits(p.token)) return rc;
    Restore(p, m);
    if (int rc2 = ColumnRef(p, sortItem)) return rc2;
  }
  std::uint32_t descending = 0;
  const Mark direction = Save(p);
  // Takes whatever keyword follows and puts it back unless it is ASC or DESC. ASC and no direction
  // at all both give 0.
  if (Keyword(p, nullptr) == 0 && (Is(p, "ASC") || Is(p, "DESC")))
    descending = Is(p, "DESC") ? 1 : 0;
  else
    Restore(p, direction);
  if (int rc2 = New(p, NodeKind::OrderItem, out)) return rc2;
  p.tree[out].orderItem.item = sortItem;
  p.tree[out].orderItem.descending = descending;
  return 0;
}

// order-by: [ "ORDER" "BY" order-item { "," order-item } ]
int OrderBy(Parser& p, NodeIndex& out) {
  out = kNoNode;
  if (!OptionalKeyword(p, "ORDER")) return 0;
  if (int rc = Keyword(p, "BY")) return rc;
  NodeIndex last = kNoNode;
  do {
    NodeIndex item;
    if (int rc = OrderItem(p, item)) return rc;
    if (last == kNoNode)
      out = item;
    else
      p.tree[last].orderItem.next = item;
    last = item;
  } while (OptionalSymbol(p, ","));
  return 0;
}

// ---- Statements -------------------------------------------------------------

// select: quantified-list "FROM" table-list where group-by having order-by
int Select(Parser& p, NodeIndex& out) {
  std::uint32_t distinct = 0;
  // ALL is the default and leaves distinct at 0. Another keyword or no keyword here is put back
  // for the select list to deal with.
  const Mark m = Save(p);
  if (Keyword(p, nullptr) == 0 && (Is(p, "ALL") || Is(p, "DISTINCT")))
    distinct = Is(p, "DISTINCT") ? 1 : 0;
  else
    Restore(p, m);
  NodeIndex list = kNoNode, from, where, group, having, order;
  // The list stays kNoNode for "*", which is how later stages recognise it; a written list always
  // has at least one item.
  if (!OptionalSymbol(p, "*")) {
    if (int rc = SelectList(p, list)) return rc;
  }
  if (int rc = Keyword(p, "FROM")) return rc;
  if (int rc = TableList(p, from)) return rc;
  // The clauses are read in this fixed order, and each reader sets its index to kNoNode when its
  // clause is absent. HAVING is accepted without GROUP BY.
  if (int rc = OptionalCondition(p, "WHERE", where)) return rc;
  if (int rc = GroupBy(p, group)) return rc;
  if (int rc = OptionalCondition(p, "HAVING", having)) return rc;
  if (int rc = OrderBy(p, order)) return rc;
  if (int rc = New(p, NodeKind::Select, out)) return rc;
  // The reference is taken after the last allocation, so it stays valid for all the assignments
  // below.
  SelectFields& s = p.tree[out].select;
  s.distinct = distinct;
  s.selectList = list;
  s.fromList = from;
  s.where = where;
  s.groupBy = group;
  s.having = having;
  s.orderBy = order;
  return 0;
}

// column-def: identifier identifier [ "(" unsigned [ "," unsigned ] ")" ]
int ColumnDef(Parser& p, NodeIndex& out) {
  StringOffset name, typeName;
  if (int rc = Identifier(p, name)) return rc;
  if (int rc = Identifier(p, typeName)) return rc;
  std::uint16_t count = 0;
  std::uint32_t first = 0, second = 0;
  if (OptionalSymbol(p, "(")) {
    if (int rc = ExpectUnsignedInteger(p.errorArg, p.cursor, first, p.token)) return rc;
    count = 1;
    TokenClass cls;
    // One read decides between "," and ")". After a comma the second number and one more token are
    // read, so the test below checks the closing parenthesis on both paths. "(10, 2)" gives count
    // 2 with 10 and 2; "(20)" gives count 1 with 20 and 0, and the count tells an absent parameter
    // from a written 0.
    if (int rc = NextToken(p.errorArg, p.cursor, p.token, cls)) return rc;
    if (cls == kTokenSymbol && Is(p, ",")) {
      if (int rc = ExpectUnsignedInteger(p.errorArg, p.cursor, second, p.token)) return rc;
      count = 2;
      if (int rc = NextToken(p.errorArg, p.cursor, p.token, cls)) return rc;
    }
    if (cls != kTokenSymbol || !Is(p, ")")) return Fail(p, kErrExpectedToken, ")");
  }
  if (int rc = New(p, NodeKind::ColumnDef, out)) return rc;
  ColumnDefFields& d = p.tree[out].columnDef;
  d.name = name;
  d.typeName = typeName;
  d.paramCount = count;
  d.param1 = first;
  d.param2 = second;
  return 0;
}

// create: "TABLE" identifier "(" column-def { "," column-def } ")"
int Create(Parser& p, NodeIndex& out) {
  if (int rc = Keyword(p, "TABLE")) return rc;
  StringOffset name;
  if (int rc = Identifier(p, name)) return rc;
  if (int rc = Symbol(p, "(")) return rc;
  // The chain keeps the columns in the order written. The loop reads a definition before it looks
  // for a comma, so a table needs at least one column.
  NodeIndex first = kNoNode, last = kNoNode;
  do {
    NodeIndex def;
    if (int rc = ColumnDef(p, def)) return rc;
    if (last == kNoNode)
      first = def;
    else
      p.tree[last].columnDef.next = def;
    last = def;
  } while (OptionalSymbol(p, ","));
  if (int rc = Symbol(p, ")")) return rc;
  if (int rc = New(p, NodeKind::CreateTable, out)) return rc;
  p.tree[out].createTable.name = name;
  p.tree[out].createTable.firstColumn = first;
  return 0;
}

// drop: "TABLE" identifier
int Drop(Parser& p, NodeIndex& out) {
  if (int rc = Keyword(p, "TABLE")) return rc;
  StringOffset name;
  if (int rc = Identifier(p, name)) return rc;
  if (int rc = New(p, NodeKind::DropTable, out)) return rc;
  p.tree[out].dropTable.name = name;
  return 0;
}

// insert: "INTO" table-name [ "(" column-name { "," column-name } ")" ]
//         "VALUES" "(" value-list ")"
int Insert(Parser& p, NodeIndex& out) {
  if (int rc = Keyword(p, "INTO")) return rc;
  NodeIndex table, columns = kNoNode, values;
  if (int rc = TableRef(p, table, false)) return rc;
  if (OptionalSymbol(p, "(")) {
    NodeIndex last = kNoNode;
    do {
      StringOffset name;
      if (int rc = Identifier(p, name)) return rc;
      NodeIndex column, item;
      // The node is built from a single identifier instead of through ColumnRef, so a qualified
      // name such as "t.a" is refused at the ".".
      if (int rc = New(p, NodeKind::ColumnRef, column)) return rc;
      p.tree[column].columnRef.name = name;
      if (int rc = New(p, NodeKind::ColumnListItem, item)) return rc;
      p.tree[item].columnListItem.column = column;
      if (last == kNoNode)
        columns = item;
      else
        p.tree[last].columnListItem.next = item;
      last = item;
    } while (OptionalSymbol(p, ","));
    if (int rc = Symbol(p, ")")) return rc;
  }
  if (int rc = Keyword(p, "VALUES")) return rc;
  if (int rc = Symbol(p, "(")) return rc;
  if (int rc = ValueList(p, values)) return rc;
  if (int rc = Symbol(p, ")")) return rc;
  if (int rc = New(p, NodeKind::Insert, out)) return rc;
  p.tree[out].insert.table = table;
  p.tree[out].insert.columnList = columns;
  p.tree[out].insert.valueList = values;
  return 0;
}

// delete: "FROM" table-name where
int Delete(Parser& p, NodeIndex& out) {
  if (int rc = Keyword(p, "FROM")) return rc;
  NodeIndex table, where;
  if (int rc = TableRef(p, table, false)) return rc;
  // Without WHERE the index is kNoNode, which leaves the statement without a condition.
  if (int rc = OptionalCondition(p, "WHERE", where)) return rc;
  if (int rc = New(p, NodeKind::Delete, out)) return rc;
  p.tree[out].del.table = table;
  p.tree[out].del.where = where;
  return 0;
}

// update: table-name "SET" assignment { "," assignment } where
// assignment: column-name "=" ( "NULL" | expression )
int Update(Parser& p, NodeIndex& out) {
  NodeIndex table, first = kNoNode, last = kNoNode, where;
  if (int rc = TableRef(p, table, false)) return rc;
  if (int rc = Keyword(p, "SET")) return rc;
  do {
    StringOffset name;
    if (int rc = Identifier(p, name)) return rc;
    NodeIndex column, value, assignment;
    if (int rc = New(p, NodeKind::ColumnRef, column)) return rc;
    p.tree[column].columnRef.name = name;
    // The target is a plain column name, as in INSERT, so the "=" must follow it directly. NULL is
    // tested before Expression, which would refuse it.
    if (int rc = Symbol(p, "=")) return rc;
    if (OptionalKeyword(p, "NULL")) {
      if (int rc = New(p, NodeKind::NullLit, value)) return rc;
    } else if (int rc = Expression(p, value)) {
      return rc;
    }
    if (int rc = New(p, NodeKind::Assignment, assignment)) return rc;
    p.tree[assignment].assignment.column = column;
    p.tree[assignment].assignment.value = value;
    if (last == kNoNode)
      first = assignment;
    else
      p.tree[last].assignment.next = assignment;
    last = assignment;
  } while (OptionalSymbol(p, ","));
  if (int rc = OptionalCondition(p, "WHERE", where)) return rc;
  if (int rc = New(p, NodeKind::Update, out)) return rc;
  p.tree[out].update.table = table;
  p.tree[out].update.firstAssignment = first;
  p.tree[out].update.where = where;
  return 0;
}

// Expects the statement's first keyword in p.token already. Each production therefore starts at
// the word after it.
int Statement(Parser& p, NodeIndex& out) {
  if (Is(p, "CREATE")) return Create(p, out);
  if (Is(p, "DROP")) return Drop(p, out);
  if (Is(p, "SELECT")) return Select(p, out);
  if (Is(p, "INSERT")) return Insert(p, out);
  if (Is(p, "DELETE")) return Delete(p, out);
  if (Is(p, "UPDATE")) return Update(p, out);
  if (Is(p, "SQL")) return New(p, NodeKind::Passthrough, out);
  return Fail(p, kErrExpectedToken, "CREATE, DROP, SELECT, INSERT, UPDATE, or DELETE");
}

int Parse(char* errorArg, ISAMDatabase* database, const char* text, std::int32_t length,
          std::unique_ptr<ParseTree>& result) {
  // A null text or a length of zero or less becomes an empty text, on which the first keyword read
  // fails before any tree is made.
  Cursor cursor{text, text != nullptr && length > 0 ? length : 0};
  char keyword[kTokenSize];
  if (int rc = ExpectKeyword(errorArg, cursor, nullptr, keyword)) return rc;
  auto tree = std::make_unique<ParseTree>(database);
  // The parser gets its own copy of the cursor, already past the first keyword, and the local one
  // is not used again. The keyword itself is copied into the token buffer for Statement.
  Parser p{errorArg, cursor, *tree};
  std::memcpy(p.token, keyword, sizeof keyword);
  NodeIndex root;
  int rc = Statement(p, root);
  if (rc == 0) {
    // The whole text must have been used up. Any further token is an error that names it, a final
    // ";" included, because the lexer delivers that as a symbol.
    TokenClass cls;
    rc = NextToken(errorArg, p.cursor, p.token, cls);
    if (rc == 0 && cls != kTokenEnd) rc = Fail(p, kErrExtraToken, p.token);
  }
  if (rc != 0) {
    FreeTree(*tree);
    return rc;
  }
  // The root is set and the tree handed over only after everything has succeeded, so the caller
  // never receives a partly built tree.
  tree->root = root;
  result = std::move(tree);
  return 0;
}

}  // namespace

// The caller's old tree is dropped first, so after any failure tree is null. Allocations that
// throw instead of returning a code end up in the handler and are reported like the others, as
// kErrMemory with an empty argument.
int ParseStatement(char* errorArg, ISAMDatabase* database, const char* text, std::int32_t length,
                   std::unique_ptr<ParseTree>& tree) {
  tree.reset();
  try {
    return Parse(errorArg, database, text, length, tree);
  } catch (const std::bad_alloc&) {
    tree.reset();
    SetErrorArg(errorArg, "");
    return kErrMemory;
  }
}
