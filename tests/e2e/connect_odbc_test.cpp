// Connecting through the unixODBC Driver Manager with a private odbc.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "odbc_util.h"
#include "vpf_writer.h"

namespace {

// The data sources are written once for the suite, while each test gets a new environment and an
// unconnected connection. Tests connect by themselves, through SQLConnect or DriverConnect, and
// read the result back with Info or ReadError.
class ConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& config = harness::Config();
    folder_ = harness::MakeFolder("maps");
    // The three entries differ in DBQ: VpfMaps names a folder that exists and also has a UID, Maps
    // has no DBQ at all, and Nowhere names a folder that is never made.
    config.AddDataSource("VpfMaps", {{"DBQ", folder_}, {"UID", "reader"}});
    config.AddDataSource("Maps", {{"Description", "no directory given"}});
    config.AddDataSource("Nowhere", {{"DBQ", folder_ + "/does-not-exist"}});
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    // The result is ignored because a test of refused connections ends with nothing to disconnect.
    // When there is a connection, it must be closed before SQLFreeConnect.
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }
  // Passes the return code on unchecked, so that refusals and truncation can be tested too.
  // bufferSize is only what the driver is told and must not exceed the 1024 bytes really there.
  SQLRETURN DriverConnect(const std::string& in, std::string& out, SQLUSMALLINT completion,
                          SQLSMALLINT bufferSize = 512) {
    SQLCHAR buffer[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, buffer, bufferSize,
                                    &length, completion);
    out = reinterpret_cast<char*>(buffer);
    return rc;
  }
  // For information types that answer text. A numeric type would write its raw bytes into the
  // buffer, so it needs a call of its own.
  std::string Info(SQLUSMALLINT type) {
    char buffer[256] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, type, buffer, sizeof buffer, &length), SQL_SUCCESS);
    return buffer;
  }
  static std::string folder_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
};

std::string ConnectTest::folder_;

TEST_F(ConnectTest, ConnectReadsTheEntryWrittenByOdbcinst) {
  ASSERT_EQ(SQLConnect(dbc_, (SQLCHAR*)"VpfMaps", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(Info(SQL_DATABASE_NAME), folder_);
  EXPECT_EQ(Info(SQL_DATA_SOURCE_NAME), "VpfMaps");
  EXPECT_EQ(Info(SQL_DBMS_NAME), "VPF");
  EXPECT_EQ(Info(SQL_DRIVER_ODBC_VER), "02.10");
}

TEST_F(ConnectTest, DirectoryThatDoesNotExistConnects) {
  // Connecting does not require the folder: the name is kept as given and can be read back.
  EXPECT_EQ(SQLConnect(dbc_, (SQLCHAR*)"Nowhere", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(Info(SQL_DATABASE_NAME), folder_ + "/does-not-exist");
}

TEST_F(ConnectTest, SecondConnectIsConnectionInUse) {
  ASSERT_EQ(SQLConnect(dbc_, (SQLCHAR*)"VpfMaps", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  // The second attempt names another data source on purpose. Had it taken effect, the database
  // name read below would no longer be folder_.
  EXPECT_EQ(SQLConnect(dbc_, (SQLCHAR*)"Maps", SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  Diag d = ReadError(nullptr, dbc_, nullptr);
  EXPECT_EQ(d.state, "08002");
  // The first connection is intact.
  EXPECT_EQ(Info(SQL_DATABASE_NAME), folder_);
}

TEST_F(ConnectTest, DriverConnectWithDsnCompletesFromTheEntry) {
  std::string out;
  ASSERT_EQ(DriverConnect("DSN=VpfMaps", out, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
  // What the string leaves out comes from the entry: the input has only the DSN, and DBQ and UID
  // are added after it, with SERVER last.
  EXPECT_EQ(out, "DSN=VpfMaps;DBQ=" + folder_ + ";UID=reader;SERVER=NotTheServer");
}

TEST_F(ConnectTest, DriverConnectWithDsnWithoutDirectoryUsesDot) {
  std::string out;
  // The keyword is given in small letters and comes back as DSN. The entry has no DBQ, so the
  // completed string says DBQ=. for it.
  ASSERT_EQ(DriverConnect("dsn=Maps", out, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
  EXPECT_EQ(out, "DSN=Maps;DBQ=.;SERVER=NotTheServer");
}

TEST_F(ConnectTest, DriverConnectWithDriverKeepsItAsGiven) {
  std::string out;
  std::string in = std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + folder_ + ";UID=u";
  ASSERT_EQ(DriverConnect(in, out, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
  // Without a DSN the input comes back unchanged, including its UID, and only SERVER is added. The
  // data source name is then empty.
  EXPECT_EQ(out, in + ";SERVER=NotTheServer");
  EXPECT_EQ(Info(SQL_DATA_SOURCE_NAME), "");
  EXPECT_EQ(Info(SQL_DATABASE_NAME), folder_);
}

TEST_F(ConnectTest, DriverConnectOutputTruncated) {
  std::string out;
  // Ten bytes hold nine characters and the terminating null, so "DSN=Maps;DBQ=." and the rest is
  // cut to "DSN=Maps;". The connection itself is made, hence success with information.
  EXPECT_EQ(DriverConnect("DSN=Maps", out, SQL_DRIVER_NOPROMPT, 10), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(out, "DSN=Maps;");
}

TEST_F(ConnectTest, DriverConnectRefusals) {
  // There are two kinds of refusal. A part without an equals sign (junk) or without a keyword (=x)
  // is 1038. A DBQ that is empty or 128 characters long is 1039.
  struct Case {
    std::string in;
    std::string state;
    SQLINTEGER native;
  } cases[] = {
      {std::string("DRIVER={") + harness::kDriverName + "};DBQ=.;junk", "S0000", 1038},
      {std::string("DRIVER={") + harness::kDriverName + "};=x", "S0000", 1038},
      {std::string("DRIVER={") + harness::kDriverName + "};DBQ=", "08001", 1039},
      {std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + std::string(128, 'd'), "08001",
       1039},
  };
  // All cases use the same connection handle, so each refusal must leave it unconnected for the
  // next attempt.
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(DriverConnect(c.in, out, SQL_DRIVER_NOPROMPT), SQL_ERROR) << c.in;
    Diag d = ReadError(nullptr, dbc_, nullptr);
    EXPECT_EQ(d.state, c.state) << c.in;
    EXPECT_EQ(d.native, c.native) << c.in;
  }
}

TEST_F(ConnectTest, DisconnectThenConnectAgain) {
  ASSERT_EQ(SQLConnect(dbc_, (SQLCHAR*)"VpfMaps", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  SQLHSTMT stmt = nullptr;
  // The statement is left allocated on purpose: SQLDisconnect must succeed all the same and drops
  // it, so the handle must not be used or freed afterwards.
  ASSERT_EQ(SQLAllocStmt(dbc_, &stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  ASSERT_EQ(SQLConnect(dbc_, (SQLCHAR*)"Nowhere", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(Info(SQL_DATABASE_NAME), folder_ + "/does-not-exist");
}

TEST_F(ConnectTest, FunctionsAndOptionsAfterConnect) {
  ASSERT_EQ(SQLConnect(dbc_, (SQLCHAR*)"VpfMaps", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  // Starts as 7, which is neither SQL_TRUE nor SQL_FALSE, so an answer that was never written
  // would show.
  SQLUSMALLINT exists = 7;
  ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_SQLMORERESULTS, &exists), SQL_SUCCESS);
  EXPECT_EQ(exists, SQL_TRUE);
  // SQLExtendedFetch is reported, so the Driver Manager sends an ODBC 3
  // application's fetches to it.
  ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_SQLEXTENDEDFETCH, &exists), SQL_SUCCESS);
  EXPECT_EQ(exists, SQL_TRUE);
  SQLUINTEGER autocommit = 0;
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_AUTOCOMMIT, &autocommit), SQL_SUCCESS);
  EXPECT_EQ(autocommit, 1u);
  // Autocommit reads as on and cannot be turned off; the attempt is answered with S1C00, the state
  // for an unsupported option.
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_ERROR);
  EXPECT_EQ(ReadError(nullptr, dbc_, nullptr).state, "S1C00");
}

TEST_F(ConnectTest, StatementHandlesThroughTheDriverManager) {
  ASSERT_EQ(SQLConnect(dbc_, (SQLCHAR*)"VpfMaps", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc_, &stmt), SQL_SUCCESS);
  // Nothing has been executed on this statement, so there are no further results, and that is not
  // an error.
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA_FOUND);
  // SQLFreeStmt with SQL_CLOSE succeeds without an open cursor, unlike SQLCloseCursor. The handle
  // outlives the close, unbind and reset calls; only SQL_DROP below ends it.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(env_, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
}

}  // namespace

namespace {

// SQLGetFunctions reports SQLNativeSql absent, so the Driver Manager answers
// IM001 itself without calling the driver; the driver's own answer (native
// error 1003 and its text) is checked by loading the library directly.
TEST(DriverManagerRouting, NativeSqlIsAnsweredNotSupported) {
  // Called for its effect before the first ODBC handle is allocated; the cast keeps the unused
  // result from causing a warning.
  auto& config = harness::Config();
  (void)config;
  SQLHENV env;
  SQLHDBC dbc;
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  std::string in = std::string("DRIVER={") + harness::kDriverName + "};DBQ=.";
  // Must stop the test on failure: without a connection, SQLNativeSql would fail for another
  // reason and the state would prove nothing.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr,
                                             0, nullptr, SQL_DRIVER_NOPROMPT)));
  SQLCHAR out[64];
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"SELECT 1", SQL_NTS, out, sizeof out, &length), SQL_ERROR);
  Diag d = ReadError(nullptr, dbc, nullptr);
  EXPECT_EQ(d.state, "IM001") << d.text;
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

// One case of the connection option tests on a new environment and
// connection: "connect:<DSN>" connects through SQLConnect, anything else is a
// string for SQLDriverConnect whose completed string must be `out`. Then
// allocates a statement; FreeCase frees all three.
void ConnectCase(const std::string& in, const std::string& out, SQLHENV* env, SQLHDBC* dbc,
                 SQLHSTMT* stmt) {
  // A failed assertion here returns only from this function, not from the test. Callers therefore
  // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with null handles.
  ASSERT_EQ(SQLAllocEnv(env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(*env, dbc), SQL_SUCCESS);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // prefix is 8 characters long: "connect:GeoOn" leaves "GeoOn".
  if (in.rfind("connect:", 0) == 0) {
    const std::string dsn = in.substr(8);
    ASSERT_EQ(SQLConnect(*dbc, (SQLCHAR*)dsn.c_str(), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS)
        << in;
  } else {
    SQLCHAR completed[1024] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLDriverConnect(*dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, completed,
                               sizeof completed, &length, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << in;
    // Checked only on this path, because SQLConnect gives back no completed string.
    EXPECT_EQ(reinterpret_cast<char*>(completed), out) << in;
  }
  ASSERT_EQ(SQLAllocStmt(*dbc, stmt), SQL_SUCCESS);
}

// Frees from the inside out: the statement, then the connection after disconnecting it, then the
// environment, which cannot be freed while it still has a connection.
void FreeCase(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

// Geometry=1 from the connection string or the data source entry: it decides
// whether a primitive table opens, and the completed string carries it.
TEST(ConnectGeometry, KeywordFromTheStringOrTheEntry) {
  auto& config = harness::Config();
  const std::string folder = harness::MakeFolder("geo");
  vpftest::TableSpec edges;
  edges.columns = {{"id", 'I', 1, 'P'}, {"coordinates", 'C', vpftest::kVariable}};
  // One edge with two points, its coordinates given as x and y in turn: (0.5, 1.5) and (2, 3.25).
  edges.rows = {{1, {0.5, 1.5, 2.0, 3.25}}};
  vpftest::WriteTable(folder, "edg", edges);
  config.AddDataSource("GeoOn", {{"DBQ", folder}, {"Geometry", "1"}});
  // The value yes does not turn the option on, so this entry must behave like GeoNone, which lacks
  // the keyword.
  config.AddDataSource("GeoOff", {{"DBQ", folder}, {"Geometry", "yes"}});
  config.AddDataSource("GeoNone", {{"DBQ", folder}});
  const std::string driver = std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + folder;
  // The keyword matches in any case and is written back as Geometry, but a blank before it
  // prevents the match. In Geometry=1;Geometry=0 the later 0 decides. A value in the string beats
  // the entry even when empty: GeoOn with "Geometry=" is off. When off, the keyword is left out of
  // the completed string.
  const struct {
    std::string in;  // connection string, or "connect:<DSN>" for SQLConnect
    bool on;
    std::string out;  // completed string (SQLDriverConnect only)
  } cases[] = {
      {driver + ";Geometry=1", true, driver + ";Geometry=1;SERVER=NotTheServer"},
      {driver + ";gEOMETRY=1", true, driver + ";Geometry=1;SERVER=NotTheServer"},
      {driver + ";Geometry=1;Geometry=0", false, driver + ";SERVER=NotTheServer"},
      {driver + ";Geometry=yes", false, driver + ";SERVER=NotTheServer"},
      {driver + "; Geometry=1", false, driver + ";SERVER=NotTheServer"},
      {driver, false, driver + ";SERVER=NotTheServer"},
      {"DSN=GeoOn", true, "DSN=GeoOn;DBQ=" + folder + ";Geometry=1;SERVER=NotTheServer"},
      {"DSN=GeoOn;Geometry=0", false, "DSN=GeoOn;DBQ=" + folder + ";SERVER=NotTheServer"},
      {"DSN=GeoOn;Geometry=", false, "DSN=GeoOn;DBQ=" + folder + ";SERVER=NotTheServer"},
      {"DSN=GeoOff", false, "DSN=GeoOff;DBQ=" + folder + ";SERVER=NotTheServer"},
      {"DSN=GeoNone;Geometry=1", true, "DSN=GeoNone;DBQ=" + folder + ";Geometry=1;SERVER=NotTheServer"},
      {"connect:GeoOn", true, ""},
      {"connect:GeoOff", false, ""},
      {"connect:GeoNone", false, ""},
  };
  for (const auto& c : cases) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectCase(c.in, c.out, &env, &dbc, &stmt));
    // The same query runs in every case, so whether the table opens shows the setting in force,
    // also for SQLConnect, where there is no string to compare.
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)"SELECT coordinates FROM edg", SQL_NTS);
    if (c.on) {
      EXPECT_EQ(rc, SQL_SUCCESS) << c.in;
      EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << c.in;
      char text[64] = {};
      SQLLEN got = 0;
      EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &got), SQL_SUCCESS) << c.in;
      // The coordinates arrive as text: a blank within a pair, a comma between pairs, and 2.0
      // written as 2.
      EXPECT_STREQ(text, "LINESTRING (0.5 1.5, 2 3.25)") << c.in;
    } else {
      EXPECT_EQ(rc, SQL_ERROR) << c.in;
      EXPECT_EQ(ReadError(nullptr, nullptr, stmt).native, 302) << c.in;
    }
    // Every case frees its own handles, so no setting can carry over into the next one.
    FreeCase(env, dbc, stmt);
  }
}

// RowPositions=1 and Catalog=1 are read like Geometry, each on its own: from
// the string, else the entry. RowPositions decides whether ORDER BY answers,
// Catalog whether SQLTables names the VPF table; the completed string carries
// each keyword that is on, in a fixed order.
TEST(ConnectOptions, RowPositionsAndCatalogFromTheStringOrTheEntry) {
  auto& config = harness::Config();
  const std::string folder = harness::MakeFolder("options");
  vpftest::TableSpec spec;
  spec.columns = {{"id", 'I', 1, 'P'}};
  // Stored as 2, then 1, so that a first fetched id of 1 proves the sort and not just the file
  // order.
  spec.rows = {{2}, {1}};
  vpftest::WriteTable(folder, "t.tab", spec);
  config.AddDataSource("OptBoth", {{"DBQ", folder}, {"RowPositions", "1"}, {"Catalog", "1"}});
  // Mixes the two: RowPositions is on, while Catalog has the value on, which does not count as 1.
  config.AddDataSource("OptRows", {{"DBQ", folder}, {"RowPositions", "1"}, {"Catalog", "on"}});
  const std::string driver = std::string("DRIVER={") + harness::kDriverName + "};DBQ=" + folder;
  const std::string both = "DSN=OptBoth;DBQ=" + folder;
  // The rows and catalog flags are checked separately, so each keyword is seen to work without the
  // other. Only the text 1 counts: true and 01 leave an option off. The completed string has the
  // order Geometry, RowPositions, Catalog, even when the input gives Catalog first.
  const struct {
    std::string in;  // connection string, or "connect:<DSN>" for SQLConnect
    bool rows, catalog;
    std::string out;
  } cases[] = {
      {driver, false, false, driver + ";SERVER=NotTheServer"},
      {driver + ";rowpositions=1", true, false, driver + ";RowPositions=1;SERVER=NotTheServer"},
      {driver + ";CATALOG=1", false, true, driver + ";Catalog=1;SERVER=NotTheServer"},
      {driver + ";Catalog=1;RowPositions=1;Geometry=1", true, true,
       driver + ";Geometry=1;RowPositions=1;Catalog=1;SERVER=NotTheServer"},
      {driver + ";RowPositions=true;Catalog=01", false, false, driver + ";SERVER=NotTheServer"},
      {"DSN=OptBoth", true, true, both + ";RowPositions=1;Catalog=1;SERVER=NotTheServer"},
      {"DSN=OptBoth;Catalog=0", true, false, both + ";RowPositions=1;SERVER=NotTheServer"},
      {"DSN=OptBoth;RowPositions=", false, true, both + ";Catalog=1;SERVER=NotTheServer"},
      {"DSN=OptRows", true, false,
       "DSN=OptRows;DBQ=" + folder + ";RowPositions=1;SERVER=NotTheServer"},
      {"connect:OptBoth", true, true, ""},
      {"connect:OptRows", true, false, ""},
  };
  for (const auto& c : cases) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectCase(c.in, c.out, &env, &dbc, &stmt));
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)"SELECT id FROM \"t.tab\" ORDER BY id", SQL_NTS);
    if (c.rows) {
      EXPECT_EQ(rc, SQL_SUCCESS) << c.in;
      SQLINTEGER id = 0;
      EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << c.in;
      EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS) << c.in;
      EXPECT_EQ(id, 1) << c.in;
    } else {
      EXPECT_EQ(rc, SQL_ERROR) << c.in;
      EXPECT_EQ(ReadError(nullptr, nullptr, stmt).native, 3) << c.in;
    }
    // After a successful SELECT the cursor is still open and would block SQLTables on this
    // statement. After a refused one there is nothing to close, and the call does no harm.
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The call must succeed with Catalog off as well; the setting shows only in whether rows come
    // back.
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << c.in;
    std::string names;
    char name[130] = {};
    SQLLEN got = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &got), SQL_SUCCESS);
      // Joining all the names makes an extra or repeated row fail too: the table listed twice
      // would read "t.tab,t.tab".
      names += std::string(names.empty() ? "" : ",") + name;
    }
    EXPECT_EQ(names, c.catalog ? "t.tab" : "") << c.in;
    FreeCase(env, dbc, stmt);
  }
}

}  // namespace
