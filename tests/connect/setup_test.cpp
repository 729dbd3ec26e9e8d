/*
 * Checks data source setup from the attribute list to the finished record. ParseSetupAttributes
 * fills a DataSourceSetup from a list of terminated strings, DialogFields turns that record into
 * what the dialog shows, and TakeDialogFields brings edited fields back in tidied form. The last
 * test runs the exported dialog procedure in a child process on a pseudo-terminal, while the
 * parent types an answer as each prompt appears.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "connect/setup.h"

namespace {

// An attribute list from its strings: each terminated, then an empty one.
std::string List(std::initializer_list<const char*> strings) {
  std::string list;
  for (const char* s : strings) {
    list += s;
    list.push_back('\0');
  }
  // With no strings at all this terminator is the only character, which makes an empty list.
  list.push_back('\0');
  return list;
}

}  // namespace

TEST(SetupAttributes, Parsing) {
  // 32 characters is the longest name accepted. One more makes the whole list fail, as do 16
  // digits in the port.
  const std::string fullName(32, 'n');
  const std::string nameTooLong = "DSN=" + fullName + "n";
  const std::string portTooLong = "RemotePort=" + std::string(16, '9');
  struct Case {
    std::string list;
    bool ok;
    const char* name;
    const char* database;
    const char* password;
    const char* port;
  } cases[] = {
      {List({"DSN=Maps", "DBQ=/d", "PWD=p", "RemotePort=21"}), true, "Maps", "/d", "p", "21"},
      {List({"dsn=Maps", "remoteport=1"}), true, "Maps", "", "", "1"},  // keys are case-blind
      {List({"DSN=a", "DSN=b"}), true, "b", "", "", ""},                 // a later string wins
      {List({"noise", "DSN=a"}), true, "a", "", "", ""},                 // no "=": skipped
      {List({" DSN=a", "Colour=red"}), true, "", "", "", ""},            // keys matched whole
      {List({"DBQ= /a b "}), true, "", " /a b ", "", ""},                // values as given
      {List({"DBQ=a=b"}), true, "", "a=b", "", ""},
      {List({}), true, "", "", "", ""},
      {List({"DSN=a", "=x"}), false, "", "", "", ""},
      {List({"="}), false, "", "", "", ""},
      {List({("DSN=" + fullName).c_str()}), true, fullName.c_str(), "", "", ""},
      {List({nameTooLong.c_str()}), false, "", "", "", ""},  // a cut name would be another one
      {List({portTooLong.c_str()}), false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    DataSourceSetup setup;
    const std::string before = c.list;
    ASSERT_EQ(ParseSetupAttributes(c.list.c_str(), setup), c.ok) << c.list.c_str();
    // The parser may not split the list in place: the caller's strings must be the same
    // afterwards.
    EXPECT_EQ(c.list, before);
    if (!c.ok) continue;
    EXPECT_STREQ(setup.name, c.name) << c.list.c_str();
    EXPECT_STREQ(setup.receivedName, c.name) << c.list.c_str();
    EXPECT_STREQ(setup.database, c.database) << c.list.c_str();
    EXPECT_STREQ(setup.password, c.password) << c.list.c_str();
    EXPECT_STREQ(setup.remotePort, c.port) << c.list.c_str();
  }
  DataSourceSetup setup;
  // A null list counts as an empty one and succeeds.
  EXPECT_TRUE(ParseSetupAttributes(nullptr, setup));
  EXPECT_STREQ(setup.name, "");
}

TEST(SetupAttributes, DataSourceNamesFollowTheInstallersRule) {
  for (const char* good : {"Maps", "a", "Maps 2 old", "x.y-z_1", "\xe4rger"})
    EXPECT_TRUE(ValidDataSourceName(good)) << good;
  EXPECT_TRUE(ValidDataSourceName(std::string(32, 'n').c_str()));
  EXPECT_FALSE(ValidDataSourceName(std::string(33, 'n').c_str()));
  EXPECT_FALSE(ValidDataSourceName(""));
  for (char c : std::string("[]{}(),;?*=!@\\\t\n\r\x01\x1f\x7f")) {
    // The character stands between two letters, so a refusal comes from the character itself and
    // not from its place at either end.
    const std::string name = std::string("a") + c + "b";
    EXPECT_FALSE(ValidDataSourceName(name.c_str())) << static_cast<int>(c);
  }
}

TEST(SetupDialog, OkTidiesWhatWasTyped) {
  struct Case {
    const char* database;
    const char* stored;
  } cases[] = {
      {"   ", "."}, {"", "."}, {" /data/maps/ ", "/data/maps"}, {"/", "/"}, {"a//", "a/"},
  };
  for (const Case& c : cases) {
    DataSourceSetup setup;
    platform::SetupDialogFields fields;
    fields.name = " Maps";
    fields.database = c.database;
    fields.remoteHost = "  host ";
    fields.remotePort = " 8 0 ";
    TakeDialogFields(fields, setup);
    EXPECT_STREQ(setup.database, c.stored) << c.database;
    EXPECT_STREQ(setup.name, " Maps");  // the name is taken as typed
    EXPECT_STREQ(setup.remoteHost, "host");
    // Only the outer blanks go. The inner one stays, and the port is not checked for digits at
    // this step.
    EXPECT_STREQ(setup.remotePort, "8 0");
  }
}

TEST(SetupDialog, NameLockedOnlyWhenAddingANamedSource) {
  struct Case {
    const char* list;
    std::uint16_t request;
    bool locked;
  } cases[] = {
      {"DSN=Maps\0", kAddDataSource, true},
      {"DBQ=/d\0", kAddDataSource, false},
      {"DSN=Maps\0", kConfigureDataSource, false},
  };
  for (const Case& c : cases) {
    DataSourceSetup setup;
    // The lock depends on the request as well as on the name, and the attribute list does not
    // carry the request, so it is set by hand.
    setup.request = c.request;
    // The \0 written in each literal ends the string, and the terminator every literal has anyway
    // ends the list.
    ASSERT_TRUE(ParseSetupAttributes(c.list, setup));
    platform::SetupDialogFields fields = DialogFields(setup);
    EXPECT_EQ(fields.nameLocked, c.locked) << c.list << " " << c.request;
  }
}

// Declared by hand, so it must be kept in step with the definition: with C linkage the linker does
// not notice differing parameters.
extern "C" std::intptr_t dlgSetup(void*, unsigned, std::uintptr_t, std::intptr_t);

namespace {

// Reads the terminal until `text` has appeared; false on timeout or close.
bool Expect(int fd, const std::string& text, std::string& seen) {
  while (seen.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // The ten seconds start anew for each piece of output, so they limit silence, not the whole
    // wait.
    if (::poll(&p, 1, 10000) <= 0) return false;
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // On Linux a read from a pseudo-terminal whose other end has closed fails with an error
    // instead of returning 0, so both results end the wait.
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  // Dropping everything up to the prompt keeps a later search from matching old output. What
  // follows is kept, because one read may already hold part of the next prompt.
  seen.erase(0, seen.find(text) + text.size());
  return true;
}

}  // namespace

// The exported dialog procedure, on its own pseudo-terminal: the initialising
// message runs the dialog over the record it carries.
TEST(SetupDialog, ProcedureEditsTheRecordOnTheTerminal) {
  constexpr unsigned kInitDialog = 0x0110;
  DataSourceSetup setup;
  setup.request = kConfigureDataSource;
  std::snprintf(setup.name, sizeof setup.name, "Maps");
  std::snprintf(setup.receivedName, sizeof setup.receivedName, "Maps");
  std::snprintf(setup.database, sizeof setup.database, "/old");
  std::snprintf(setup.remotePort, sizeof setup.remotePort, "21");
  // Any other message is not handled and asks nothing.
  EXPECT_EQ(dlgSetup(nullptr, 0x0111, 1, reinterpret_cast<std::intptr_t>(&setup)), 0);

  int fd = -1;
  pid_t pid = ::forkpty(&fd, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child edits its own copy of the record, which the parent never sees, so the result is
    // judged here and handed over as the exit status.
    std::intptr_t rc = dlgSetup(nullptr, kInitDialog, 0, reinterpret_cast<std::intptr_t>(&setup));
    bool ok = rc == 1 && std::string(setup.name) == "Maps" &&
              std::string(setup.database) == "/new" && std::string(setup.remoteHost) == "h" &&
              std::string(setup.remotePort) == "21";
    ::_exit(ok ? 0 : 1);
  }
  std::string seen;
  // An empty answer keeps the value shown in brackets, as for the name and the port, while " /new/
  // " must be stored as "/new".
  const std::pair<const char*, const char*> answers[] = {
      {"Data Source [Maps]: ", ""},
      {"Database [/old]: ", " /new/ "},
      {"Host []: ", "h"},
      {"Port [21]: ", ""},
  };
  for (const auto& [prompt, answer] : answers) {
    ASSERT_TRUE(Expect(fd, prompt, seen)) << prompt;
    std::string line = std::string(answer) + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(fd);
  // A child ended by a signal fails here too, since WIFEXITED is then false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
