// A column of an open table read straight from its rows at the table's
// current row, for a fetch that asks for plain column values one by one:
// what ISAMGetData finds again at every call (the kind of table, the
// column's type) is found once, so a value costs one look into the row.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "isam/isam.h"
#include "isam/vpf_access.h"

struct ISAMDirectColumn {
  const VpfTable* rows = nullptr;  // none: the column is not read this way
  const std::int32_t* currentRow = nullptr;
  ISAMDatabase* database = nullptr;
  std::int16_t column = 0;  // from 0
  bool text = false;        // read as text (else as a number)
  char type = 0;            // the column's VPF type
};

// Fills direct for column (from 0) of table when its values can be read
// this way: a table of VPF rows (not a tile union nor the pseudo-table),
// not its geometry column, a column ISAMGetData serves as text or as a
// number (I, S, F, R). False, direct emptied, otherwise.
bool ISAMDirectColumnOf(ISAMTable& table, std::int16_t column, ISAMDirectColumn& direct);

// The current row's number as ISAMGetData gives it as a double (the VPF
// null values too); false, nothing read, for a row out of range, which the
// general read answers with its error.
inline bool ISAMDirectNumber(const ISAMDirectColumn& d, double& value, bool& isNull) {
  const VpfTable& table = *d.rows;
  const std::int32_t row = *d.currentRow;
  if (row < 0 || row >= table.rowCount) return false;
  const VpfValue at = VpfValueAt(table, d.column, row);
  const unsigned char* bytes = table.data.data() + at.offset;
  // Nothing stored, the integer and float markers and the largest float
  // in any number type are NULL, as VpfGetDouble reads them.
  bool null = at.count <= 0;
  double result = 0.0;
  if (!null) {
    switch (d.type) {
      case 'I': {
        std::int32_t v;
        std::memcpy(&v, bytes, sizeof v);
        null = v == INT32_MIN;
        result = v;
        break;
      }
      case 'S': {
        std::int16_t v;
        std::memcpy(&v, bytes, sizeof v);
        result = v;
        break;
      }
      case 'F': {
        float v;
        std::memcpy(&v, bytes, sizeof v);
        null = v == FLT_MAX;
        result = v;
        break;
      }
      default:  // R
        std::memcpy(&result, bytes, sizeof result);
        break;
    }
  }
  d.database->lastError = 0;
  if (null || result == kVpfNullDouble) {
    value = kVpfNullDouble;
    isNull = true;
  } else {
    value = result;
    isNull = false;
  }
  return true;
}

// The current row's text from offset, into buffer as ISAMGetData puts it
// (terminated, cut to bufferLength): rc 0 or kIsamTruncated, outLength the
// length from offset or -1 for NULL. False, nothing written, for a row out
// of range.
bool ISAMDirectText(const ISAMDirectColumn& d, std::int32_t offset, void* buffer,
                    std::int32_t bufferLength, std::int32_t* outLength, int& rc);
