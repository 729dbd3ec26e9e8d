/*
 * Checks the message lines and the type table that the driver looks up by number. Message lines
 * are tested for their exact text, for the blank that separates the state from the text, and for
 * what happens with unknown numbers or a short buffer. Type entries are found by SQL type and
 * compared by address with their place in the table.
 */
#include "resources/messages.h"
#include "resources/type_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(MessageTable, LinesAreStateBlankText) {
  struct Case {
    int number;
    const char* line;
  } cases[] = {
      {1, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver][ISAM]No data found"},
      {300, "S0000 [OSTREL][Kelmora][ISAM]Not a VPF Table"},
      {1007, "24000 [QUILLAN, Inc.][Tabrix ODBC Driver]Invaid cursor state"},
      {1021, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Column not found: %s"},
      {1053, "S0000 [QUILLAN, Inc.][Tabrix ODBC Driver]Parameter cannot be used in select list"},
      {1054, "01S02 [QUILLAN, Inc.][Tabrix ODBC Driver]Option value changed"},
      {5001, "Data source already exists.  OK to overwrite it?"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(MessageLine(c.number), nullptr) << c.number;
    EXPECT_STREQ(MessageLine(c.number), c.line);
  }
  // Every message number and ISAM code has a line whose sixth character is a blank.
  for (int n : {1, 2, 3, 4, 5, 6, 7, 300, 301, 302})
    EXPECT_EQ(MessageLine(n)[5], ' ') << n;
  // Message 5001 is left out, since its line carries no state in front.
  for (int n = 1001; n <= 1059; ++n) {
    ASSERT_NE(MessageLine(n), nullptr) << n;
    EXPECT_EQ(MessageLine(n)[5], ' ') << n;
  }
  // The numbers just past each range must give a null pointer, not a neighbouring line.
  EXPECT_EQ(MessageLine(1060), nullptr);
  EXPECT_EQ(MessageLine(8), nullptr);
}

TEST(MessageTable, LoadCutsAndTerminates) {
  char buf[10];
  // A 10-byte buffer holds nine characters and the terminator; the result counts the nine.
  EXPECT_EQ(LoadMessageLine(300, buf, sizeof buf), 9u);
  EXPECT_STREQ(buf, "S0000 [OS");
  // An unknown number must also empty the buffer, which still holds the previous line.
  EXPECT_EQ(LoadMessageLine(9999, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
}

TEST(TypeTable, Lookups) {
  ASSERT_EQ(kTypeCount, 19);
  EXPECT_EQ(TypeBySqlType(12), &kTypeTable[1]);  // VARCHAR, though not listed
  EXPECT_EQ(kTypeTable[1].listed, 0);
  EXPECT_EQ(TypeBySqlType(11), &kTypeTable[15]);
  EXPECT_STREQ(kTypeTable[15].typeName, "TIMESTAMP");
  EXPECT_EQ(kTypeTable[15].minimumScale, 3);
  EXPECT_EQ(TypeBySqlType(99), nullptr);
  for (const TypeInfo& t : kTypeTable) EXPECT_EQ(TypeIsUnsigned(t.sqlType), 0) << t.typeName;
  int listed = 0;
  for (const TypeInfo& t : kTypeTable) listed += t.listed;
  EXPECT_EQ(listed, 8);
}
