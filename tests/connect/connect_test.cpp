/*
 * Checks how a connection string is taken apart and put together again, how a typed folder is
 * tidied, and how the ODBC installer library is loaded. The string and folder tests run tables of
 * inputs through one call each, where result 0 means accepted and 1038 refused. The installer
 * tests use library names that cannot be loaded, that load but lack the functions, or that belong
 * to the real installer. They capture stderr or read loads() to see that repeated calls neither
 * load nor complain again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "connect/connect.h"
#include "connect/installer.h"

TEST(ConnectionString, Parsing) {
  struct Case {
    const char* in;
    int rc;
    const char* dsn;
    const char* dbq;
    const char* uid;
  } cases[] = {
      {"DSN=Maps", 0, "Maps", "", ""},
      {"dsn=Maps;DBQ=/a;UID=u", 0, "Maps", "/a", "u"},
      {"DSN=a;DSN=b", 0, "b", "", ""},           // a later pair wins
      {" DSN=a;DBQ=x", 0, "", "x", ""},          // a leading blank makes another key
      {"DBQ={/a b};", 0, "", "{/a b}", ""},      // nothing trimmed, no braces removed
      {"DBQ=", 0, "", "", ""},
      {"", 0, "", "", ""},
      {"FOO=1;DBQ=d", 0, "", "d", ""},
      {"DSN", 1038, "", "", ""},
      {"=x", 1038, "", "", ""},
      {"DSN=a;;DBQ=b", 0, "a", "", ""},  // the key is ";DBQ"
      {"DSN=a;UID", 1038, "a", "", ""},
  };
  for (const Case& c : cases) {
    ConnectAttributes a;
    EXPECT_EQ(ParseConnectionString(c.in, a), c.rc) << c.in;
    // After a refusal the fields are not compared, so the "a" in the row for "DSN=a;UID" promises
    // nothing about what the parser leaves behind.
    if (c.rc) continue;
    EXPECT_EQ(a.dsn, c.dsn) << c.in;
    EXPECT_EQ(a.dbq, c.dbq) << c.in;
    EXPECT_EQ(a.uid, c.uid) << c.in;
  }
}

TEST(ConnectionString, Completed) {
  ConnectAttributes a;
  a.dsn = "Maps";
  a.dbq = ".";
  // Fields left empty produce no key at all: without uid and pwd the SERVER pair directly follows
  // DBQ.
  EXPECT_EQ(CompletedConnectionString(a), "DSN=Maps;DBQ=.;SERVER=NotTheServer");
  ConnectAttributes b;
  b.driver = "{X}";
  b.dbq = "/data";
  b.uid = "u";
  b.pwd = "p";
  EXPECT_EQ(CompletedConnectionString(b), "DRIVER={X};DBQ=/data;UID=u;PWD=p;SERVER=NotTheServer");
}

TEST(DirectoryPrompt, AnswerIsTidied) {
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"  /data/maps/  ", "/data/maps"},
      {"/data/maps//", "/data/maps/"},  // one separator only
      {"   ", "."},
      {" / ", "/"},  // the root folder is not emptied
  };
  for (const Case& c : cases) {
    char buf[128];
    // TidyDirectory works in place, so the literal is first copied into a writable buffer.
    std::snprintf(buf, sizeof buf, "%s", c.typed);
    TidyDirectory(buf);
    EXPECT_STREQ(buf, c.kept) << c.typed;
  }
}

TEST(Installer, MissingLibraryShowsTheMessageOnce) {
  InstallerLibrary missing{"libmeridola-no-such-installer.so"};
  testing::internal::CaptureStderr();
  char buf[16] = "untouched";
  EXPECT_EQ(missing.GetPrivateProfileString("Maps", "DBQ", ".", buf, sizeof buf, "ODBC.INI"), 0);
  EXPECT_EQ(missing.GetPrivateProfileString("Maps", "UID", "", buf, sizeof buf, "ODBC.INI"), 0);
  EXPECT_FALSE(missing.WriteDSNToIni("Maps", "Meridola"));
  std::string err = testing::internal::GetCapturedStderr();
  // Without the library even the default "." is not copied; the caller's buffer keeps its old
  // contents.
  EXPECT_STREQ(buf, "untouched");
  const std::string line =
      "ODBC Installer Error: The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.\n";
  // The whole capture is compared, so a second message from any of the three calls would fail
  // here.
  EXPECT_EQ(err, line);
  EXPECT_EQ(missing.loads(), 0);
}

TEST(Installer, LoadsOnceAndReportsAMissingFunction) {
  // Any library without the installer functions serves for the second
  // message: the C library is always there.
  InstallerLibrary wrong{"libc.so.6"};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(wrong.RemoveDSNFromIni("Maps"));
  EXPECT_FALSE(wrong.RemoveDSNFromIni("Maps"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(wrong.loads(), 1);
  // The message names the running program, so the text before and after that name is searched for
  // separately.
  EXPECT_NE(err.find("ODBC Installer Error: The program "), std::string::npos) << err;
  const std::string message =
      "attempted to call the function SQLRemoveDSNFromIni which is not supported in "
      "the loaded ODBC installer DLL (libc.so.6).  Press OK to proceed.";
  const std::size_t at = err.find(message);
  EXPECT_NE(at, std::string::npos) << err;
  // Once for that function, though it was asked for twice.
  EXPECT_EQ(err.find(message, at + 1), std::string::npos) << err;

  // One of these names must load on the test machine, since loads() stays 0 otherwise. The values
  // read are not checked, only that both reads share one load.
  InstallerLibrary real{"libodbcinst.so.2", "libodbcinst.so"};
  char buf[64];
  real.GetPrivateProfileString("NoSuchSection", "DBQ", ".", buf, sizeof buf, "ODBC.INI");
  real.GetPrivateProfileString("NoSuchSection", "UID", "", buf, sizeof buf, "ODBC.INI");
  EXPECT_EQ(real.loads(), 1);
}
