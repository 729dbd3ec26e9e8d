// Direct reads of plain columns at a table's current row.
#include "isam/isam_direct.h"

#include <string_view>

#include "isam/isam_extend.h"

bool ISAMDirectColumnOf(ISAMTable& table, std::int16_t column, ISAMDirectColumn& direct) {
  // Emptied first, so every false return below leaves rows null, the mark of a column not read
  // this way.
  direct = ISAMDirectColumn();
  if (!table.vpfTable || table.tileUnion || column < 0 || column >= table.vpfTable->columnCount ||
      (table.geometryColumn >= 0 && column == table.geometryColumn))
    return false;
  const VpfTable& vpf = *table.vpfTable;
  const auto c = static_cast<std::size_t>(column);
  // textColumn may hold fewer entries than there are columns; a column past its end is judged by
  // its type alone.
  const bool textSlot = c < vpf.textColumn.size() && vpf.textColumn[c] >= 0;
  const char type = vpf.columns[c].type;
  bool text;
  if (textSlot || type == 'T' || type == 'D')
    text = true;
  else if (type == 'I' || type == 'S' || type == 'F' || type == 'R')
    text = false;
  else
    return false;
  direct.rows = &vpf;
  // The row's address, not its value, is kept, so later moves of the table show here without
  // another fill; direct must not outlive the table.
  direct.currentRow = &table.currentRow;
  direct.database = table.database;
  direct.column = column;
  direct.text = text;
  direct.type = type;
  return true;
}

bool ISAMDirectText(const ISAMDirectColumn& d, std::int32_t offset, void* buffer,
                    std::int32_t bufferLength, std::int32_t* outLength, int& rc) {
  std::string_view text;
  int isNull = 0;
  // Leaves before lastError, rc or the buffer is touched, so the caller can still turn to the
  // general read.
  if (!VpfGetText(*d.rows, d.column, *d.currentRow, text, &isNull)) return false;
  d.database->lastError = 0;
  rc = IsamPutText(text, isNull != 0, offset, buffer, bufferLength, outLength);
  return true;
}
