// The driver's message table: one line per number, "SQLSTATE text", from
// message_lines.inc. Where the platform has string resources (the Windows
// DLL's string table, made from the same lines) they are read from there.
#include "resources/messages.h"

#include <cstring>

#include "platform/env.h"

#if !defined(_WIN32)
namespace {

struct MessageEntry {
  int number;
  const char* line;
};

constexpr MessageEntry kMessages[] = {
#define MESSAGE_LINE(number, text) {number, text},
#include "resources/message_lines.inc"
#undef MESSAGE_LINE
};

}  // namespace

const char* MessageLine(int number) {
  for (const MessageEntry& entry : kMessages)
    if (entry.number == number) return entry.line;
  return nullptr;
}

#endif

std::size_t LoadMessageLine(int number, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  long loaded = platform::LoadResourceString(number, buffer, size);
  if (loaded >= 0) return static_cast<std::size_t>(loaded);
#if defined(_WIN32)
  buffer[0] = '\0';
  return 0;
#else
  const char* line = MessageLine(number);
  if (!line) line = "";
  std::size_t n = std::strlen(line);
  if (n >= size) n = size - 1;
  std::memcpy(buffer, line, n);
  buffer[n] = '\0';
  return n;
#endif
}
