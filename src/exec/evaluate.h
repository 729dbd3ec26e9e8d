// Expression evaluation over the parse tree: every expression node computes
// its value for the current row into its own run-time slot (isNull, value).
// Predicates are expressions too and leave a truth value: TRUE is the double
// 1.0 and FALSE 0.0 with isNull 0; UNKNOWN has isNull 1 and 0.0. A row
// qualifies only on isNull 0 and exactly 1.0 (see IsTrue).
//
// Where a value lives after evaluation, by the node's valueType:
//   1 CHAR, 2 NUMERIC  value.offset: string-store offset of NUL-terminated text
//                      (decimal text for NUMERIC); read it with ValueText
//  -2 BINARY           value.offset: string-store offset of a 32-bit byte
//                      count followed by the bytes
//   4 INTEGER, 8 DOUBLE value.number (INTEGER is an integral double, never
//                      truncated; 7 / 2 stays 3.5)
//   9 / 10 / 11        value.date / value.time / value.timestamp
// Every text buffer written here was reserved in the string store by
// analysis (column, arithmetic and aggregate buffers); evaluation allocates
// nothing, so offsets handed out stay valid while rows are read.
#pragma once

#include <cstdint>
#include <string_view>

#include "convert/like.h"
#include "convert/text_forms.h"
#include "sql/parse_tree.h"

struct ISAMDatabase;
struct ISAMStatement;

// The fields of a statement that evaluation and execution read and write.
// Every member refers to the statement record's own field, so a context is
// built cheaply for each call (MakeExecContext) and nothing is copied back.
struct ExecContext {
  ParseTree& tree;
  ISAMDatabase& database;
  ISAMStatement* isamStatement;   // a statement the table layer took over, or null
  char* errorText;                // 512 bytes: the ISAM message line of an ISAM failure
  std::int32_t& rowCount;         // -1, or rows affected / produced
  std::int32_t& resultKind;       // 6 after a SELECT
  std::int32_t& catalogMode;
  std::int32_t& currentRow;       // -1 before the first row, -2 empty / at the end
  std::uint16_t& getDataColumn;
  std::int32_t& getDataOffset;
  int& tempFile;                  // -1: no result file
  std::int32_t& tempHoldsRows;    // 1: the result file is a DISTINCT file
};

// Builds the context over any statement record with the members tree
// (unique_ptr<ParseTree>, set), dbc->database (unique_ptr<ISAMDatabase>, set),
// isamStatement (unique_ptr<ISAMStatement>), errorText, rowCount, resultKind,
// catalogMode, currentRow, getDataColumn, getDataOffset, tempFile and
// tempHoldsRows, i.e. the driver's STMT.
template <class Statement>
ExecContext MakeExecContext(Statement& s) {
  return ExecContext{*s.tree,         *s.dbc->database, s.isamStatement.get(), s.errorText,
                     s.rowCount,      s.resultKind,     s.catalogMode,         s.currentRow,
                     s.getDataColumn, s.getDataOffset,  s.tempFile,            s.tempHoldsRows};
}

// Computes the node's value for the current row into its slot. Returns 0, a
// message number (1003, 1019, 1052, number conversion codes) or an ISAM code
// (the ISAM message line then is in errorText). kNoNode or a node that is no
// expression gives 1019. On failure the slot is undefined.
int Evaluate(ExecContext& cx, NodeIndex node);

// Evaluate of a column reference of INTEGER or DOUBLE type read from the
// current row of its table (a table set, no group column, the result file
// holding no DISTINCT rows), without the dispatch over node kinds: the same
// slot and the same codes as Evaluate.
int EvaluateNumberColumn(ExecContext& cx, NodeIndex node);

// TRUE test of a truth value: isNull 0 and exactly 1.0.
inline bool IsTrue(const Node& node) { return node.isNull == 0 && node.value.number == 1.0; }

// The text of a CHAR or NUMERIC value (or the counted block of a BINARY
// value) after evaluation; a value without a text of its own (USER) is the
// empty text. Read values through this rather than tree.Text.
inline const char* ValueText(const ParseTree& tree, const Node& node) {
  const char* text = tree.Text(node.value.offset);
  return text ? text : "";
}

// Text comparison: trailing blanks never make texts differ; case does.
// -1, 0 or 1.
int CompareChar(const char* a, const char* b);
// CompareChar(a, b) == 0 for texts of the lengths given (each taken as far
// as its first zero byte, as CompareChar's strlen takes it).
bool EqualChar(std::string_view a, std::string_view b);

// A truth value into n: TRUE or FALSE (1.0 or 0.0, not NULL), or UNKNOWN
// (NULL).
void SetTruth(Node& n, bool truth);
void SetUnknown(Node& n);

// A comparison's truth into n when a side is NULL (both sides evaluated):
// IS [NOT] NULL, and = / <> with a NULL literal or parameter, TRUE or
// FALSE; any other UNKNOWN. True when so decided; false, n left alone, when
// neither side is NULL.
bool CompareNullSides(const Node& left, int op, const Node& right, Node& n);

// Compares two numeric values (NUMERIC, INTEGER, DOUBLE in any mix) by
// operator 1..6 and sets result.value.number to 1.0 or 0.0 (isNull is left
// alone). 0, 1019, 1003 or a number conversion code.
int CompareNumbers(ParseTree& tree, Node& result, const Node& left, int op, const Node& right);

// Reads a NUMERIC literal's text once (NumberLitFields' read fields), so
// that comparing rows with it reads the text no more; Evaluate does so at
// the literal's first evaluation. The answers stay those of the text.
void ReadNumericLiteral(const ParseTree& tree, Node& literal);

// Arithmetic of operator 11 (unary minus; right null) to 15 on two values,
// written into result.value (a NUMERIC result into the text buffer that
// result.value.offset names). scratch1..3 are string-store offsets of the
// decimal work buffers (NUMERIC * needs scratch1, NUMERIC / all three), else
// kNoString. 0, 1003, 1019, 1052 or a number conversion code.
int ArithmeticOp(ParseTree& tree, Node& result, const Node& left, int op, const Node* right,
                 StringOffset scratch1, StringOffset scratch2, StringOffset scratch3);

// A NUMERIC, INTEGER or DOUBLE value truncated toward zero to 32 bits
// (saturating; 0 for a NUMERIC text that is no number and any other type).
std::int32_t ToLong(const ParseTree& tree, const Node& node);

// Calendar arithmetic, exact over the years 0 to 9999 (proleptic Gregorian,
// no time zone). A month or day outside its range carries into the next
// unit, as a normalising calendar would. A result outside those years is the
// date 0-0-0.
void AddDays(const DateValue& date, std::int32_t days, DateValue* out);
// Whole days a - b.
std::int32_t DaysBetween(const DateValue& a, const DateValue& b);

// Negative, 0 or positive; the year compares signed.
int CompareDate(const DateValue& a, const DateValue& b);
int CompareTime(const TimeValue& a, const TimeValue& b);
int CompareTimestamp(const TimestampValue& a, const TimestampValue& b);

// LikeMatch (convert/like.h) is the LIKE of conditions.
