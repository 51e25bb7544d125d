// SPDX-License-Identifier: MIT
// Decoding a fuzzer's input, shared by the harnesses: little-endian
// fields read in order (a field past the end of the input reads as
// zeros), and the heap blocks of exactly their size that the decoded
// bytes and strings are put in, so that a sanitized build stops at a read
// one byte past them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace scribyte_fuzz {

class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() {
    const uint16_t low = u8();
    return static_cast<uint16_t>(low | u8() << 8);
  }
  uint32_t u32() {
    uint32_t v = u16();
    return v | static_cast<uint32_t>(u16()) << 16;
  }
  uint64_t u64() {
    uint64_t v = u32();
    return v | static_cast<uint64_t>(u32()) << 32;
  }
  // Up to n bytes, fewer at the end of the input.
  std::string bytes(size_t n) {
    n = n < size_ - at_ ? n : size_ - at_;
    std::string s(reinterpret_cast<const char *>(data_ + at_), n);
    at_ += n;
    return s;
  }
  std::string rest() { return bytes(size_ - at_); }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

// s and its NUL in a heap block of exactly that size (free it).
inline char *exact_copy(const std::string &s) {
  char *p = static_cast<char *>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// A dump's n bytes in a heap block of exactly n (free it): `pattern`
// repeated, or, from an input that ended before it, bytes that still
// differ from one another.
inline unsigned char *dump_bytes(const std::string &pattern, size_t n) {
  unsigned char *block = static_cast<unsigned char *>(std::malloc(n));
  for (size_t i = 0; i < n; ++i)
    block[i] = pattern.empty() ? static_cast<unsigned char>(i * 37 + 11)
                               : static_cast<unsigned char>(pattern[i % pattern.size()]);
  return block;
}

}  // namespace scribyte_fuzz
