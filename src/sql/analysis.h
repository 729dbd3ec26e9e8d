// Semantic analysis: one walk over a parsed statement, in place. It opens
// every table the statement names, binds column references to a table and a
// column, gives every node its value type, SQL type, precision and scale,
// reserves the run-time value and scratch buffers in the string store,
// checks what the grammar cannot, expands SELECT * and an INSERT without a
// column list, and lays out the sort records of a SELECT.
//
// Every routine returns 0, a message number, or a table-layer code when a
// table cannot be opened (the table layer's message line is then in
// errorText). The first failure ends the walk; nothing is undone, and the
// caller frees the tree, which closes the tables opened so far.
#pragma once

#include <cstdint>

#include "sql/parse_tree.h"

// Where analysis reports a failure: errorArg (256 bytes) receives the text
// for the message's "%s" (empty when it has none), errorText (512 bytes) the
// table layer's message line for a table-layer code. Either may be null.
struct AnalysisErrors {
  char* errorArg = nullptr;
  char* errorText = nullptr;
};

// Analyses the whole statement of a freshly parsed tree: the header node,
// not grouped, names compared with regard to case only when caseSensitive
// is set (the table layer's answer; 0 for VPF).
int AnalyseStatement(char* errorArg, char* errorText, ParseTree& tree, int caseSensitive);

// Analyses a node and everything below it. kNoNode does nothing. grouped is
// set while analysing the parts of a grouped SELECT where aggregates may
// stand and bare columns must be grouping columns.
int AnalyseNode(AnalysisErrors& statement, ParseTree& tree, NodeIndex node, int grouped,
                int caseSensitive);

// The SELECT part: FROM, GROUP BY, grouping mode, * expansion, ORDER BY,
// grouping columns appended to ORDER BY, select list, WHERE, HAVING, and the
// sort record layout.
int AnalyseSelect(AnalysisErrors& statement, ParseTree& tree, NodeIndex select,
                  int caseSensitive);

// Binds a ColumnRef to the table of a TableRef: 0, 1021 with the column name
// (not in this table), or 1003 (a column type the engine cannot compute in).
int ResolveColumn(AnalysisErrors& statement, ParseTree& tree, int caseSensitive,
                  NodeIndex column, NodeIndex table);

// 1 when the node is an Aggregate, an Arith with an operand that contains
// one, or a ValueListItem chain one of whose items contains one; else 0.
int ContainsAggregate(const ParseTree& tree, NodeIndex node);

// Writes "AVG", "COUNT", "MAX", "MIN" or "SUM" (functions 1 to 5) to
// errorArg; an empty text for any other.
void AggregateName(AnalysisErrors& statement, int function);

// Equality of two names (tables, aliases, qualifiers, columns): case-blind
// unless caseSensitive is set.
bool SameName(const char* a, const char* b, int caseSensitive);
