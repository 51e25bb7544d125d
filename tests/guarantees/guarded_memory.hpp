// SPDX-License-Identifier: MIT
// Memory whose every stray access faults.
//
// GuardedBytes maps pages so that the bytes it hands out end right before
// a page that can be neither read nor written: reading one byte past the
// end is a SIGSEGV, whatever allocator or sanitizer is in use. It can also
// be made read-only, so that a write anywhere in it faults as well.
#ifndef SCRIBYTE_TEST_GUARDED_MEMORY_HPP
#define SCRIBYTE_TEST_GUARDED_MEMORY_HPP

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace scribyte_test {

class GuardedBytes {
 public:
  // `size` bytes, ending at the first byte of an inaccessible page.
  explicit GuardedBytes(size_t size) : size_(size) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data_pages = (size + page_ - 1) / page_;
    mapped_ = (data_pages + 1) * page_;
    void *m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    base_ = static_cast<unsigned char *>(m);
    guard_ = base_ + data_pages * page_;
    if (mprotect(guard_, page_, PROT_NONE) != 0) std::abort();
    data_ = guard_ - size;
  }
  ~GuardedBytes() { munmap(base_, mapped_); }
  GuardedBytes(const GuardedBytes &) = delete;
  GuardedBytes &operator=(const GuardedBytes &) = delete;

  unsigned char *data() { return data_; }
  size_t size() const { return size_; }

  // The first inaccessible byte: any read or write there faults.
  const void *guard() const { return guard_; }

  // Makes every data page read-only: any write into them faults.
  void seal() {
    if (mprotect(base_, static_cast<size_t>(guard_ - base_), PROT_READ) != 0)
      std::abort();
  }

 private:
  size_t size_;
  size_t page_;
  size_t mapped_;
  unsigned char *base_;
  unsigned char *guard_;
  unsigned char *data_;
};

// A NUL-terminated string whose terminator is the last readable byte.
class GuardedString {
 public:
  explicit GuardedString(const std::string &text) : bytes_(text.size() + 1) {
    std::memcpy(bytes_.data(), text.c_str(), text.size() + 1);
    bytes_.seal();
  }
  const char *c_str() { return reinterpret_cast<const char *>(bytes_.data()); }

 private:
  GuardedBytes bytes_;
};

}  // namespace scribyte_test

#endif
