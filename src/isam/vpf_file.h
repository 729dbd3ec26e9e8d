// A read-only table or index file, closed when it goes out of scope.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/env.h"

class VpfFile {
 public:
  explicit VpfFile(int handle) : handle_(handle) {}
  VpfFile(const VpfFile&) = delete;
  VpfFile& operator=(const VpfFile&) = delete;
  ~VpfFile() { Close(); }

  bool ok() const { return handle_ >= 0; }
  int handle() const { return handle_; }
  void Close() {
    if (handle_ >= 0) platform::CloseFile(handle_);
    handle_ = -1;
  }
  // Length of the file in bytes, or -1.
  std::int64_t Size() {
    std::int64_t here = platform::SeekFile(handle_, 0, 1);
    std::int64_t end = platform::SeekFile(handle_, 0, 2);
    if (here < 0 || platform::SeekFile(handle_, here, 0) < 0) return -1;
    return end;
  }
  bool Seek(std::int64_t offset) {
    return offset >= 0 && platform::SeekFile(handle_, offset, 0) == offset;
  }
  // Reads exactly length bytes (looping over short reads); false at a short file.
  bool ReadExact(void* buffer, std::size_t length) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
      long n = platform::ReadFile(handle_, out, length);
      if (n <= 0) return false;
      out += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // ReadExact at offset, leaving the file's position alone: safe from two
  // threads at once over different parts of the file.
  bool ReadExactAt(void* buffer, std::size_t length, std::int64_t offset) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
      long n = platform::ReadFileAt(handle_, out, length, offset);
      if (n <= 0) return false;
      out += n;
      offset += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int handle_;
};
