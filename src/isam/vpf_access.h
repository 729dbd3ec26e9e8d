// Table access for the ISAM: open a VPF table file for reading, describe its
// columns, read one value as text or as a double with the null conventions,
// close. Column numbers of the describing operations count from 1; column
// and row indexes of the value operations count from 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "isam/vpf_table.h"

// Codes of this layer (besides VpfOpenTable's 1, 2, 5 and 7).
enum VpfAccessCode : int {
  kVpfBadColumn = 3,
  kVpfBadRow = 4,
  kVpfNotForChange = 6,
  kVpfNotTable = 8,
};

// The value a NULL number is reported with: the largest single-precision
// value, held as a double.
constexpr double kVpfNullDouble = 3.4028234663852886e38;

int VpfOpen(const std::string& path, int readOnly, std::unique_ptr<VpfTable>& table,
            const VpfReadOptions& options = {});
int VpfColumnCount(const VpfTable& table, std::int16_t* count);
// name receives at most 63 characters and a string end (64 bytes).
int VpfColumnName(const VpfTable& table, int column, char* name);
int VpfColumnType(const VpfTable& table, int column, char* type);
int VpfColumnLength(const VpfTable& table, int column, std::int32_t* length);
// False ("none") for a column or row out of range and for types other than T,
// D and the coordinate and triplet-id types (served as text). Otherwise text views the value inside the table (valid while it is
// open; no terminator) and isNull tells whether it is NULL.
bool VpfGetText(const VpfTable& table, int column, std::int32_t row, std::string_view& text,
                int* isNull);
// VpfGetText over the rows given (count of them, all in range) of one
// column at once: texts[i] and isNull[i] as VpfGetText gives them for
// rows[i]. False, with nothing written, for a column VpfGetText does not
// serve.
bool VpfGetTexts(const VpfTable& table, int column, const std::int32_t* rows, std::int32_t count,
                 std::string_view* texts, unsigned char* isNull);
int VpfGetDouble(const VpfTable& table, int column, std::int32_t row, double* value, int* isNull);
// VpfGetDouble over the rows first .. first + count - 1 (all in range) of a
// number column (I, S, F or R) at once, for passes over a whole column:
// values[i] and isNull[i] as VpfGetDouble gives them for row first + i.
// False, with nothing written, for a column of another type.
bool VpfGetDoubles(const VpfTable& table, int column, std::int32_t first, std::int32_t count,
                   double* values, unsigned char* isNull);
// The rows, in order, whose value in an integer column of one element
// (type I, count 1) is not NULL and lies within [low, high], appended to
// rows: what a pass with VpfGetDoubles would find, without making doubles
// (over a big table, in parts on threads: VpfCollectInParts). False, with
// nothing appended, for a column of another type or count. Throws
// std::bad_alloc.
bool VpfIntRowsWithin(const VpfTable& table, int column, double low, double high,
                      std::vector<std::int32_t>& rows);
// Asks the processor to bring the start of a row (in range) into its cache,
// ahead of reading it; changes nothing.
void VpfPrefetchRow(const VpfTable& table, std::int32_t row);
int VpfClose(std::unique_ptr<VpfTable>& table);
