// Plan preparation, after analysis: the join order for ORDER BY, the key
// restrictions each table could be searched by, and the mark of a WHERE
// made of ten alike OR terms. Nothing here reads table data.
#pragma once

#include <cstdint>

#include "sql/parse_tree.h"

// Prepares the analysed statement's plan; 0 or 1019 (a tree analysis cannot
// produce). Names compare with regard to case only when caseSensitive is set.
int PreparePlan(ParseTree& tree, int caseSensitive);

// Adds to the table's restriction chain (count and first, which the caller
// sets to 0 and kNoNode beforehand) the comparisons of condition that the
// table layer could use to find the table's rows by key, highest key rank
// first. A restricted column on the right is swapped to the left, with the
// operator mirrored, in the Comparison itself. 0 or 1019.
int CollectRestrictions(ParseTree& tree, int caseSensitive, NodeIndex table, NodeIndex condition,
                        std::uint16_t& count, NodeIndex& first);

// 1 when the node is `column = ?`.
int IsColumnEqualsParam(const ParseTree& tree, NodeIndex node);
// 1 when the node is `column = ?`, or an AND of one on the left and, one
// level deeper, again this form on the right; depth above 6 fails, so from
// depth 1 it accepts one to six comparisons.
int IsConjunctionOfColumnEqualsParam(const ParseTree& tree, NodeIndex node, int depth);
// 1 when both nodes have the same kind and shape: operators and operand
// shapes for BoolOp and Comparison, the column number for ColumnRef, always
// for Param; never for other kinds.
int SameShape(const ParseTree& tree, NodeIndex a, NodeIndex b);
// 1 when the condition is OR(d1, OR(d2, ... OR(d9, d10))): exactly nine ORs,
// d10 a conjunction of column = ? comparisons, and d1 to d9 of its shape.
int IsTenWayOr(const ParseTree& tree, NodeIndex condition);
