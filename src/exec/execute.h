// Running a prepared statement, and producing the rows of a SELECT with a
// nested-loop scan over its FROM list.
//
// Every routine returns 0, a message number or an ISAM code. Whenever an
// ISAM operation fails, its message line is in cx.errorText before the ISAM
// code (a code of 1000 or below) is returned, so the caller posts the code
// as it stands: the text of an ISAM code is errorText, and no message of
// this folder has a "%s" argument.
#pragma once

#include <cstdint>

#include "exec/evaluate.h"

// resultKind of a SELECT result.
constexpr std::int32_t kSelectResultKind = 6;

// Executes the prepared statement of cx.tree once: the tree must be analysed
// and planned, and every parameter marker must hold this execution's value
// (for CHAR, NUMERIC and BINARY markers value.offset names the marker's value
// buffer). Call it with no open result (resultKind 0).
//
// Sets rowCount to -1 first, then:
// - SELECT: on 0, resultKind 6, catalogMode 0, getDataColumn and
//   getDataOffset 0, and one of these results:
//   - a live scan (tempFile -1, currentRow -1): fetch rows with
//     NextQualifyingRow on the Select's fromList and where; rowCount stays -1
//     (or what a statement the table layer took over reported);
//   - a result file (tempFile open, currentRow -1, rowCount its records):
//     GROUP BY, aggregates, DISTINCT, and ORDER BY where the table layer
//     does not order the rows. A DISTINCT file (tempHoldsRows 1) is stepped
//     record by record, any other with NextSortRecord (sort_files.h); values
//     then evaluate from the current record;
//   - empty (currentRow -2).
//   Aggregates without GROUP BY always give one row (COUNT 0 and the other
//   aggregates NULL over no rows). On failure resultKind is left 0,
//   currentRow -2 and no result file remains: no cursor is open.
// - INSERT, UPDATE, DELETE: rowCount is the number of rows changed; 1002
//   (a success with a warning) when a value was cut to fit its column.
// - CREATE TABLE, DROP TABLE and a statement the table layer took over: the
//   table layer's answer (the VPF layer answers 3, "Not supported", to both
//   CREATE and DROP).
// Results read back through row positions (ORDER BY without grouping, and
// the ten-way-OR access) end with the table layer's answer to a row-position
// request as soon as there is a first row: 3 "Not supported" for VPF tables.
// (Over VPF tables ORDER BY ends so even earlier, without rows: the layer
// refuses to take back the ordering request that precedes the scan.)
int ExecuteStatement(ExecContext& cx);

// Positions the tables of node, a TableListItem (a FROM list or its rest) or
// a single TableRef, offering each table its restrictions first. Afterwards
// every table but the last stands on a row and the last is rewound before
// its first row. 0; 1037 when a table other than the last has no row; 1019
// for another node kind; an ISAM code.
int StartScan(ExecContext& cx, NodeIndex node);

// Moves node's tables to the next combination of rows, the last table
// varying fastest. 0; 1037 when the combinations are exhausted; 1019; an ISAM
// code.
int AdvanceScan(ExecContext& cx, NodeIndex node);

// Advances node's tables (as AdvanceScan) until condition (kNoNode: none) is
// TRUE, and returns 0 with the tables on that combination; 1037 at the end;
// else the first evaluation or ISAM failure. A scan is restarted with
// StartScan; it needs no closing (the tables are released with the tree).
//
// Live-scan fetch: NextQualifyingRow(cx, select.fromList, select.where),
// then for each select-list column Evaluate(cx, item) where item is the
// column's ValueListItem's item node; the value is then in tree[item]
// (isNull, value; texts through ValueText).
int NextQualifyingRow(ExecContext& cx, NodeIndex node, NodeIndex condition);
