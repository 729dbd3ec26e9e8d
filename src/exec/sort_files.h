// Result files of a SELECT: the sort file written for ORDER BY and grouping,
// the DISTINCT file and the OR-union file, and reading values back from the
// statement's current result file.
//
// A result file is a temporary file of fixed-length records, known only by
// its handle (see platform::CreateTempFile). The statement owns at most one,
// in tempFile and tempHoldsRows (1: DISTINCT records, 0: sort,
// group or OR-union records). Every routine here deletes the files it made
// itself before it returns a failure; the statement's own result file is
// left to the caller (execution discards it when a later step fails, the
// statement interface when the statement is closed, freed or prepared again).
//
// Field encoding: each value is a fixed-width field followed by one null
// byte, 'N' for NULL and a blank otherwise. CHAR is the text padded with
// blanks, NUMERIC its decimal text padded with blanks, INTEGER and DOUBLE the
// 8-byte double (NULL: 0.0), DATE, TIME and TIMESTAMP their text forms
// (10, 8 and 23 bytes; NULL: the text of zeros), BINARY the bytes padded with
// zero bytes. NULLs therefore sort as blanks or zeros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exec/evaluate.h"

// ---- Row ordinals ---------------------------------------------------------------

// The DISTINCT and OR-union records start with a 5-byte row ordinal that
// puts the rows back into the order they were read. It is written in base 62
// over "0-9A-Za-z", most significant digit first, so that comparing the five
// bytes as unsigned bytes orders ordinals by number, for up to kOrdinalLimit
// rows.
constexpr std::uint32_t kOrdinalWidth = 5;
constexpr std::uint32_t kOrdinalLimit = 62u * 62u * 62u * 62u * 62u;  // 916132832
// Writes the 5 bytes (no terminator); false when ordinal >= kOrdinalLimit.
bool EncodeOrdinal(std::uint32_t ordinal, char* out);
// The number of 5 bytes written by EncodeOrdinal; false for other bytes.
bool DecodeOrdinal(const char* in, std::uint32_t* ordinal);

// ---- Field encoding -------------------------------------------------------------

// Writes the evaluated value of node (its valueType, isNull and value) as a
// field of width bytes and the null byte after it (width + 1 bytes at out).
// 0; 1019 for a value type without an encoding; 1045 for a text or binary
// value longer than the field.
int EncodeField(const ParseTree& tree, const Node& node, std::uint32_t width, unsigned char* out);

// ---- Result files ---------------------------------------------------------------

// Closes (and so deletes) the statement's result file, if there is one, and
// clears tempFile and tempHoldsRows.
void DiscardResultFile(ExecContext& cx);
// Empties the block of result-file records kept for reading values back;
// done whenever the statement's result file changes.
void ForgetResultBlock(ExecContext& cx);
// The same as DiscardResultFile over a statement record's own two members,
// for callers that
// have no execution context.
void DiscardResultFile(int& tempFile, std::int32_t& tempHoldsRows);

// Writes one record per qualifying row of the Select at the tree's root
// (NextQualifyingRow over its FROM list and WHERE, tables already started):
// the key fields (GROUP BY columns, or ORDER BY items), the aggregate
// arguments (COUNT as 1.0) and, for an ungrouped SELECT, the tables' row
// positions. Then sorts the file by the Select's sort specification (not for
// the implicit group) and makes it the statement's result file (tempHoldsRows
// 0, currentRow -1, rowCount its record count).
//
// Without rows: no file and currentRow -2, except for the implicit group
// (aggregates without GROUP BY), which always yields one record: over no
// rows COUNT is 0 and the other aggregates are NULL. scanEmpty says that the
// scan is known to be empty (StartScan found no rows) and no row is read.
// 0, an evaluation or ISAM code (message in errorText), 1019 or 1045.
//
// With GROUP BY the groups are folded in memory as the rows arrive, within
// a fixed budget (past it, sorted runs of groups go to a spill file and are
// merged at the end), and written as finished group records in the order of
// the sort. Rows the table cannot hold (a NaN key, or a sort with no room
// for its key-area key) go to the file as they are, and the whole file is
// then sorted. folded (when given) is set when every row was held: the file
// then holds the finished groups, sorted, and GroupSortFile has nothing left
// to fold.
int WriteSortFile(ExecContext& cx, bool scanEmpty, bool* folded = nullptr);

// Replaces the result by its distinct rows: reads the rows of the live scan
// (no result file yet) or the records of the result file through
// NextSortRecord, writes a DISTINCT record per row, sorts them dropping
// duplicates of the select items' values and, when the SELECT has ORDER BY,
// back into reading order. The result becomes the DISTINCT file
// (tempHoldsRows 1, currentRow -1, rowCount its records). 0, an evaluation or
// ISAM code, 1019 or 1045.
int DistinctRows(ExecContext& cx);
// The same with memoryBytes for the key set in place of its fixed budget;
// past it the keys go to the spill file in sorted runs, which are merged.
// The rows of one table read a block at a time are read in parts at once:
// as many as the table layer asks (ISAMRowParts) where partCount is 0, else
// partCount of them (1: in one go; more than 4: in one go too, the table
// layer making no more parts); each part's key set has memoryBytes divided
// by the parts.
int DistinctRows(ExecContext& cx, std::size_t memoryBytes, std::int32_t partCount = 0);

// The single-table SELECT marked for the ten-way-OR access: each disjunct of
// the WHERE is scanned with its own key restrictions, the row positions are
// collected, rows met twice are dropped and the rest put back into the order
// in which they were found. The result is a file of row positions
// (tempHoldsRows 0), or empty (currentRow -2). 0, a plan, evaluation or ISAM
// code, or 1045.
int OrUnionRows(ExecContext& cx);

// Reads node's value from the current record (currentRow) of the result
// file, at the 1-based position and of the width given, into the node's slot;
// text values go into the buffer that node.value.offset names (set by the
// caller). VARCHAR and LONGVARCHAR texts and NUMERIC texts lose their
// trailing blanks. 0, 1019, 1003 or 1045.
int ReadRecordValue(ExecContext& cx, Node& node, std::uint32_t position, std::uint32_t width);

// Steps currentRow to the next record of the result file that passes the
// Select's HAVING condition and, where the records hold row positions, moves
// the tables back onto the record's rows. 0 with currentRow on the record,
// 1037 with currentRow -2 at the end; else 1045, an evaluation code or an
// ISAM code (message in errorText).
int NextSortRecord(ExecContext& cx);

// The current record (currentRow) of the statement's result file and its
// length; null when there is none or it cannot be read.
const unsigned char* ResultRecord(ExecContext& cx, std::uint32_t& length);

// The current record of an ORDER BY result whose records carry selected
// values (tree.carried), when that record carries them; else null. A
// carried field of node starts at tree.carried.at[node] - 1 in it: for a
// number its double and a flag byte ('N' for NULL), for a text its 32-bit
// length (-1 for NULL) and its characters.
const unsigned char* CarriedRecord(ExecContext& cx);

// GetColumnData of a carried text field: from character offset on, into the
// buffer terminated and truncated to bufferLength. 0 or kIsamTruncated;
// outLength -1 for NULL, else the characters from offset on.
int CarriedText(const unsigned char* field, std::int32_t offset, void* buffer,
                std::int32_t bufferLength, std::int32_t* outLength);

// ISAMGetData (the same offset, cType, buffer, length and return codes) for
// the ColumnRef node on the current row of the result: from the value that
// an ORDER BY sort record carries for it, where the current record carries
// it, else from the column's table.
int GetColumnData(ExecContext& cx, NodeIndex node, std::int32_t offset, std::int16_t cType,
                  void* buffer, std::int32_t bufferLength, std::int32_t* outLength);
