// Sort records of a SELECT: which value sits at which byte position of the
// fixed-length records written for ORDER BY, GROUP BY and DISTINCT, and the
// specification texts that drive the sort utility over them.
//
// Positions are 1-based. Every value field is followed by one null-indicator
// byte, so the next field starts at position + width + 1; a row position
// takes exactly 4 bytes.
#pragma once

#include <cstdint>

#include "sql/parse_tree.h"

// Most keys a sort specification may hold, and most GROUP BY columns.
constexpr int kMaxSortKeys = 20;

// The running position and key count, carried from the group record (laid
// out while the SELECT is analysed) to the sort record (laid out at its end).
struct SortLayout {
  std::uint32_t position = 1;
  int keyCount = 0;
};

// Width of a value's record field and its sort type letter ('C' bytes, 'N'
// number text, 'E' double), from the node's value type and precision. False
// for a type that cannot be a field (text or binary wider than 255, unknown).
bool FieldWidth(const Node& node, std::uint32_t& width, char& letter);

// Places the GROUP BY columns of the SELECT in the group record, in order,
// writing their group-record position and width. 0, 1046 (more than 20
// columns) or 1047 with the column name (a type that cannot be grouped).
int LayoutGroupRecord(char* errorArg, ParseTree& tree, NodeIndex select, SortLayout& layout);

// Lays out the sort record after the group record: the ORDER BY keys, the
// row positions of an ungrouped SELECT or the aggregates of a grouped one,
// the implicit group's aggregates, and the DISTINCT record. Writes the sort
// and DISTINCT specifications into the string store and the lengths and
// positions into the Select node and its items. 0, 1001, 1026 or 1044.
int LayoutSortRecords(char* errorArg, ParseTree& tree, NodeIndex select, SortLayout& layout);
