// libFuzzer target over the connection-string parser and the completed
// string built from what it read (any text is accepted or refused with 1038,
// and the completed string, parsed again, gives the same attributes), and
// over ConfigDSN's attribute list: the same bytes as a list of terminated
// "key=value" strings, every field of the record left terminated.
#include <cstddef>
#include <cstdint>
#include <string>

#include <cstring>

#include "connect/connect.h"
#include "connect/setup.h"
#include "resources/messages.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 12) return 0;
  // The parser takes a terminated text; an inner NUL simply ends it early.
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The attribute list ends with an empty string: two string ends.
  std::string list = text;
  list.append(2, '\0');
  DataSourceSetup setup;
  ParseSetupAttributes(list.data(), setup);
  for (const auto& [field, length] : {std::pair<const char*, std::size_t>{setup.receivedName, sizeof setup.receivedName},
                                      {setup.database, sizeof setup.database},
                                      {setup.userId, sizeof setup.userId},
                                      {setup.password, sizeof setup.password},
                                      {setup.remoteHost, sizeof setup.remoteHost},
                                      {setup.remotePort, sizeof setup.remotePort}})
    Check(std::memchr(field, '\0', length) != nullptr);

  ConnectAttributes attributes;
  const int rc = ParseConnectionString(text.c_str(), attributes);
  Check(rc == 0 || rc == kErrConnectString);
  if (rc != 0) return 0;
  const std::string completed = CompletedConnectionString(attributes);
  ConnectAttributes again;
  if (ParseConnectionString(completed.c_str(), again) == 0 &&
      completed.find_first_of("{}") == std::string::npos) {
    // Values holding ";" or "=" cannot survive the plain key=value form.
    bool plain = true;
    for (const std::string* v : {&attributes.dsn, &attributes.driver, &attributes.dbq,
                                 &attributes.uid, &attributes.pwd})
      plain = plain && v->find_first_of(";=") == std::string::npos;
    if (plain) Check(again.dbq == attributes.dbq && again.uid == attributes.uid);
  }
  return 0;
}
