/*
 * Moves text between application buffers and the driver's C strings: outgoing text is cut to fit
 * and reported, while CopyIn relies on InputLength for a clamped count.
 */
#include <cstring>

#include "core/handles.h"
#include "resources/messages.h"

int CopyOut(char* destination, SQLSMALLINT bufferSize, SQLSMALLINT* lengthOut, const char* source) {
  std::size_t length = std::strlen(source);
  if (lengthOut) *lengthOut = static_cast<SQLSMALLINT>(length);
  if (!destination) return 0;
  if (bufferSize > 0 && static_cast<std::size_t>(bufferSize) > length) {
    std::memcpy(destination, source, length + 1);
    return 0;
  }
  // With a bufferSize of 0 or less nothing is written, yet the cut is still reported.
  if (bufferSize > 0) {
    std::memcpy(destination, source, bufferSize - 1);
    destination[bufferSize - 1] = '\0';
  }
  return kErrTruncated;
}

int InputLength(const char* text, SQLINTEGER length, int cap) {
  if (!text) return 0;
  // SQL_NTS is itself negative, so it is tested before the clamp that turns other negative lengths
  // into 0.
  long n = length == SQL_NTS ? static_cast<long>(std::strlen(text)) : static_cast<long>(length);
  if (n > cap) n = cap;
  if (n < 0) n = 0;
  return static_cast<int>(n);
}

void CopyIn(char* destination, const char* text, SQLINTEGER length, int cap) {
  int n = InputLength(text, length, cap);
  // Null text gives n = 0, so memcpy never sees the null pointer and the destination becomes an
  // empty string.
  if (n) std::memcpy(destination, text, n);
  destination[n] = '\0';
}
