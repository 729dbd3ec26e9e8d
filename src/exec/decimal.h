// Decimal arithmetic on number text (the NUMERIC / DECIMAL value class).
//
// A decimal text is an optional leading '-', the integer digits without
// leading zeros (none at all below 1: one half is ".5"), and optionally a '.'
// with the fraction digits. Zero is "" at scale 0 and "." with zeros ("".00")
// otherwise; there is no negative zero. A magnitude text is the same without
// the sign.
//
// Every routine works on NUL-terminated texts in buffers the caller reserved
// and allocates nothing. Inputs are not checked: text that is no decimal text
// gives meaningless digits (but stays inside the documented buffer sizes).
// Destinations never overlap inputs unless a routine says so.
//
// Buffer sizes, in bytes with the terminator, for operands a and b (la and lb
// their strlen) and scale s:
//   add, subtract:           la + lb + 3  (la + lb + 4 through DecArithmetic)
//   multiply:                la + lb + 4, scratch lb + 1
//   divide (destination, R, D and W each): la + 2 * lb + s + 5
#pragma once

#include <cstdint>

#include "sql/parse_tree.h"

// Fits source (length n bytes, or kNts) to precision p and scale s in dst
// (size bytes with the terminator). Fraction digits beyond s are cut, never
// rounded. 0; 1002 when fraction digits were dropped or did not fit; 1011
// when the integer digits exceed p - s or the destination (dst untouched).
int DecNormalise(const char* source, std::int32_t n, char* dst, std::int32_t size, int precision,
                 int scale);

// Magnitudes: 1 when a > b, 0 when equal, -1 when a < b.
int DecCompareAbs(const char* a, const char* b);

// Signed comparison by operator 1 (=), 2 (<>), 3 (<=), 4 (<), 5 (>=) or
// 6 (>): *out becomes 1.0 (TRUE) or 0.0. 0, or 1019 for another operator.
int DecCompare(const char* a, int op, const char* b, double* out);
// The same on nodes: result must be INTEGER-typed (a truth value), left and
// right NUMERIC, else 1019. Sets result.value.number.
int DecCompare(const ParseTree& tree, Node& result, const Node& left, int op, const Node& right);

// Operator 11 (unary minus, b unused and may be null), 12 (+), 13 (-),
// 14 (*: scratch1 needed) or 15 (/: to the given scale, truncated; scratch1
// to scratch3 needed) on signed texts, written to out. + - * are exact. 0,
// 1052 for a zero divisor, 1019 for another operator or a missing operand or
// scratch buffer.
int DecArithmetic(char* out, int scale, const char* a, int op, const char* b, char* scratch1,
                  char* scratch2, char* scratch3);
// The same on nodes: result, left and right (null only for 11) must be
// NUMERIC, else 1019. The text goes to the result's buffer
// (result.value.offset), the division uses the result's scale.
int DecArithmetic(ParseTree& tree, Node& result, const Node& left, int op, const Node* right,
                  char* scratch1, char* scratch2, char* scratch3);

// dst = a + b (magnitudes). dst may be a itself.
void DecAddAbs(char* dst, const char* a, const char* b);
// dst = a - b (magnitudes), with a leading '-' when b is larger.
void DecSubtractAbs(char* dst, const char* a, const char* b);
// dst = a * b (magnitudes); the product has the fraction digits of a and b
// together. scratch holds lb + 1 bytes.
void DecMultiplyAbs(char* dst, const char* a, const char* b, char* scratch);
// dst = dividend / divisor (magnitudes) truncated to s fraction digits, using
// the work buffers r, d and w. 0, or 1052 when the divisor is zero.
int DecDivideAbs(char* dst, int s, const char* dividend, const char* divisor, char* r, char* d,
                 char* w);

// Moves the point one place right ("1.25" -> "12.5", "12" -> "120") or left
// ("123" -> "12.3", ".5" -> ".05"), in place; the text may grow by one byte.
void DecTimesTen(char* text);
void DecDivideByTen(char* text);

// Removes the sign of a negative zero ("-.00" -> ".00") in a buffer of size
// bytes; with a size below 3 the text becomes empty instead.
void DecDropNegativeZero(char* text, std::int32_t size);
