// What the Wine test programs share: CHECK, which counts a check that does
// not hold in `failures` and prints where and why, and the Windows form of a
// path given on the command line.
#pragma once

#include <cstdio>
#include <string>

namespace {

int failures = 0;

#define CHECK(condition, ...)                                            \
  do {                                                                   \
    if (!(condition)) {                                                  \
      ++failures;                                                        \
      std::printf("%s:%d: FAILED: %s: ", __FILE__, __LINE__, #condition); \
      std::printf(__VA_ARGS__);                                          \
      std::printf("\n");                                                 \
    }                                                                    \
  } while (0)

// A Unix path as a Z: path, the drive under which Wine shows the Unix file
// system; other paths keep their drive and get backslashes.
inline std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace
