// Temporary result files and buffered record access.
#include "exec/result_file.h"

#include <cstring>
#include <new>

#include "exec/sort_files.h"
#include "platform/env.h"
#include "resources/messages.h"

namespace exec {

namespace {

// Records are moved in blocks of about this size.
constexpr std::size_t kBlockBytes = 1 << 16;

// Most keys in S(...).
constexpr int kMostKeys = 20;

std::vector<unsigned char> BlockBuffer(std::size_t recordLength) {
  std::vector<unsigned char> buffer;
  if (recordLength == 0) return buffer;
  const std::size_t records = recordLength >= kBlockBytes ? 1 : kBlockBytes / recordLength;
  try {
    buffer.resize(records * recordLength);
  } catch (const std::bad_alloc&) {
    buffer.clear();
  }
  return buffer;
}

}  // namespace

bool TempFile::Create() {
  Discard();
  handle_ = platform::CreateTempFile();
  return handle_ >= 0;
}

bool TempFile::Rewind() { return handle_ >= 0 && platform::SeekFile(handle_, 0, 0) == 0; }

void TempFile::Discard() {
  if (handle_ >= 0) platform::CloseFile(handle_);
  handle_ = -1;
}

void TempFile::Adopt(ExecContext& cx, bool holdsRows) {
  DiscardResultFile(cx);
  cx.tempFile = handle_;
  cx.tempHoldsRows = holdsRows ? 1 : 0;
  handle_ = -1;
}

RecordWriter::RecordWriter(int file, std::size_t recordLength)
    : file_(file), recordLength_(recordLength), buffer_(BlockBuffer(recordLength)) {}

int RecordWriter::Append(const unsigned char* record) {
  if (used_ + recordLength_ > buffer_.size())
    if (int rc = Flush()) return rc;
  std::memcpy(buffer_.data() + used_, record, recordLength_);
  used_ += recordLength_;
  return 0;
}

int RecordWriter::Flush() {
  std::size_t done = 0;
  while (done < used_) {
    const long n = platform::WriteFile(file_, buffer_.data() + done, used_ - done);
    if (n <= 0) return kErrOrderBy;
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return 0;
}

RecordReader::RecordReader(int file, std::size_t recordLength)
    : file_(file), recordLength_(recordLength), buffer_(BlockBuffer(recordLength)) {}

int RecordReader::Next(unsigned char* out) {
  if (at_ + recordLength_ > have_) {
    // Keep a partial record at the front and fill up behind it.
    const std::size_t rest = have_ - at_;
    if (rest != 0) std::memmove(buffer_.data(), buffer_.data() + at_, rest);
    have_ = rest;
    at_ = 0;
    while (have_ < recordLength_) {
      const long n = platform::ReadFile(file_, buffer_.data() + have_, buffer_.size() - have_);
      if (n < 0) return -1;
      if (n == 0) return have_ == 0 ? 0 : -1;
      have_ += static_cast<std::size_t>(n);
    }
  }
  std::memcpy(out, buffer_.data() + at_, recordLength_);
  at_ += recordLength_;
  return 1;
}

std::string ByteKey(std::uint32_t start, std::uint32_t length, bool descending) {
  return std::to_string(start) + "," + std::to_string(length) + ",C," + (descending ? "D" : "A");
}

std::string WithExtraKeys(const char* specification, const std::vector<std::string>& keys,
                          bool replaceWhenFull) {
  std::string spec = specification ? specification : "";
  const std::size_t open = spec.find("S(");
  const std::size_t close = open == std::string::npos ? open : spec.find(')', open);
  if (close == std::string::npos || keys.empty()) return spec;
  int commas = 0;
  for (std::size_t i = open + 2; i < close; ++i)
    if (spec[i] == ',') ++commas;
  const int have = close == open + 2 ? 0 : (commas + 1) / 4;
  std::string extra;
  for (const std::string& key : keys) extra += (extra.empty() ? "" : ",") + key;
  const int wanted = static_cast<int>(keys.size());
  if (have + wanted <= kMostKeys)
    return spec.substr(0, close) + (have == 0 ? "" : ",") + extra + spec.substr(close);
  if (!replaceWhenFull || wanted > kMostKeys) return spec;
  return spec.substr(0, open + 2) + extra + spec.substr(close);
}

}  // namespace exec
