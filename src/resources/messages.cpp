// The driver's message table: one line per number, "SQLSTATE text".
// ISAM codes (1-7, 300-302) and message numbers (1001-1053) share the table
// so that every line can be split alike.
#include "resources/messages.h"

#include <cstring>

namespace {

struct MessageEntry {
  int number;
  const char* line;
};

constexpr MessageEntry kMessages[] = {
    {0, "00000 "},
    {1, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver][ISAM]No data found"},
    {2, "01004 [QUILLAN, Inc.][Tabrix ODBC Driver][ISAM]Data truncated"},
    {3, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver][ISAM]Not supported"},
    {4, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver][ISAM]ISAM error"},
    {5, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver][ISAM]ISAM communication error"},
    {6, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver][ISAM]ISAM client/server version mismatch error"},
    {7, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver][ISAM]ISAM Quorvex parameter error"},
    {300, "S0000 [OSTREL][Kelmora][ISAM]Not a VPF Table"},
    {301, "S0000 [OSTREL][Kelmora][ISAM]Read only support for VPF tables"},
    {302, "S0000 [OSTREL][Kelmora][ISAM]Primitive Tables are not supported"},
    {1001, "S1001 [QUILLAN, Inc.][Tabrix ODBC Driver]Memory allocation error"},
    {1002, "01004 [QUILLAN, Inc.][Tabrix ODBC Driver]Data truncated"},
    {1003, "IM001 [QUILLAN, Inc.][Tabrix ODBC Driver]Not supported"},
    {1004, "34000 [QUILLAN, Inc.][Tabrix ODBC Driver]Invalid cursor name"},
    {1005, "3C000 [QUILLAN, Inc.][Tabrix ODBC Driver]Cursor name in use"},
    {1006, "08002 [QUILLAN, Inc.][Tabrix ODBC Driver]Connection in use"},
    {1007, "24000 [QUILLAN, Inc.][Tabrix ODBC Driver]Invaid cursor state"},
    {1008, "S1002 [QUILLAN, Inc.][Tabrix ODBC Driver]Invalid column id"},
    {1009, "07006 [QUILLAN, Inc.][Tabrix ODBC Driver]Conversion error"},
    {1010, "S1C00 [QUILLAN, Inc.][Tabrix ODBC Driver]Driver not capable"},
    {1011, "22003 [QUILLAN, Inc.][Tabrix ODBC Driver]Out of range"},
    {1012, "22005 [QUILLAN, Inc.][Tabrix ODBC Driver]Assignment error"},
    {1013, "37000 [QUILLAN, Inc.][Tabrix ODBC Driver]Unexpected end of SQL statement"},
    {1014, "37000 [QUILLAN, Inc.][Tabrix ODBC Driver]Lexical element too large: %s"},
    {1015, "37000 [QUILLAN, Inc.][Tabrix ODBC Driver]Expected lexical element not found: %s"},
    {1016, "37000 [QUILLAN, Inc.][Tabrix ODBC Driver]Malformed number: %s"},
    {1017, "37000 [QUILLAN, Inc.][Tabrix ODBC Driver]Unexpected extra token: %s"},
    {1018, "37000 [QUILLAN, Inc.][Tabrix ODBC Driver]Malformed escape clause: %s"},
    {1019, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Internal error"},
    {1020, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]ISAM error"},
    {1021, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Column not found: %s"},
    {1022, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Data type of parameter cannot be determined"},
    {1023, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Invalid operand for operator: %s"},
    {1024, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Invalid table name: %s"},
    {1025, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]ORDER BY ordinal greater than select list count"},
    {1026, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]ORDER BY contains too many columns"},
    {1027, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Cannot ORDER BY an expression"},
    {1028, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Unequal number of insert columns and insert values"},
    {1029, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Insert value must be a simple value"},
    {1030, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Value in an IN expression must be a simple value"},
    {1031, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Table alias used multiple times: %s"},
    {1032, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Column on list multiple times: %s"},
    {1033, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Invalid column name: %s"},
    {1034, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]No such type: %s"},
    {1035, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Invalid number of parameters for type: %s"},
    {1036, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Column found in multiple tables: %s"},
    {1037, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]No data found"},
    {1038, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Invalid connection string"},
    {1039, "08001 [QUILLAN, Inc.][Tabrix ODBC Driver]Unable to connect"},
    {1040, "07001 [QUILLAN, Inc.][Tabrix ODBC Driver]Parameter missing"},
    {1041, "S1091 [QUILLAN, Inc.][Tabrix ODBC Driver]Descriptor type out of range"},
    {1042, "S1092 [QUILLAN, Inc.][Tabrix ODBC Driver]Option type out of range"},
    {1043, "S1096 [QUILLAN, Inc.][Tabrix ODBC Driver]Info type out of range"},
    {1044, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Unable to ORDER BY this column: %s"},
    {1045, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Unable to do ORDER BY"},
    {1046, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]GROUP BY contains too many columns"},
    {1047, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Unable to GROUP BY this column: %s"},
    {1048, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Aggregate function not allowed in this context: %s"},
    {1049, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]SELECT * not allowed if there is a GROUP BY"},
    {1050, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Unable to do GROUP BY"},
    {1051, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]HAVING specified without a GROUP BY"},
    {1052, "22012 [QUILLAN, Inc.][Tabrix ODBC Driver]Division by zero"},
    {1053, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Parameter cannot be used in select list"},
    {5000, "Setup"},
    {5001, "Data source already exists.  OK to overwrite it?"},
};

}  // namespace

const char* MessageLine(int number) {
  for (const MessageEntry& entry : kMessages)
    if (entry.number == number) return entry.line;
  return nullptr;
}

std::size_t LoadMessageLine(int number, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  const char* line = MessageLine(number);
  if (!line) line = "";
  std::size_t n = std::strlen(line);
  if (n >= size) n = size - 1;
  std::memcpy(buffer, line, n);
  buffer[n] = '\0';
  return n;
}
