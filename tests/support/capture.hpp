// SPDX-License-Identifier: MIT
// Captures what a piece of code writes to the stdout stream, byte for byte.
//
// The library and the plain model write through the `stdout` stream
// pointer, so pointing it at a memory stream for the duration of the call
// captures exactly the bytes that would reach the terminal.
#ifndef SCRIBYTE_TEST_CAPTURE_HPP
#define SCRIBYTE_TEST_CAPTURE_HPP

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace scribyte_test {

template <typename F>
std::string capture_stdout(F &&draw) {
  char *data = nullptr;
  size_t size = 0;
  FILE *memory = open_memstream(&data, &size);
  if (memory == nullptr) std::abort();
  FILE *saved = stdout;
  stdout = memory;
  std::forward<F>(draw)();
  stdout = saved;
  std::fclose(memory);
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}

// Everything read from fd until it ends, or, when fd does not block, until
// it has nothing more for now.
inline std::string read_until_end(int fd) {
  std::string got;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0)
    got.append(chunk, static_cast<size_t>(n));
  return got;
}

// Bytes as C-escaped text, for readable failure messages.
inline std::string escaped(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "\\033";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

}  // namespace scribyte_test

#endif
