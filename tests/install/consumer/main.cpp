// SPDX-License-Identifier: MIT
// Draws a small dump into memory through the C++ wrapper, in both forms,
// and checks it byte for byte; checks that a bad run list is refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include <scribyte.hpp>

#include "expected.h"

int main() {
  char *data = nullptr;
  size_t size = 0;
  FILE *memory = open_memstream(&data, &size);
  if (memory == nullptr) return 2;
  FILE *saved = stdout;
  stdout = memory;
  scribe::dump(std::string_view("Hi!"), 4, scribe::run{1, "\033[7m"},
               scribe::run{2, ""});
  stdout = saved;
  std::fclose(memory);
  const bool same = std::string(data, size) == EXPECTED_DUMP;
  std::free(data);

  bool refused = false;
  try {
    scribe::dump(std::string_view("Hi!"), 4, scribe::run{2, "\033[7m"},
                 scribe::run{1, ""});
  } catch (const std::invalid_argument &) {
    refused = true;
  }
  const bool lines = scribe::lines("Hi!", {4, false}, scribe::run{1, "\033[7m"}) ==
                     "0x00000000: 48 69 21    | Hi!  |\n";
  std::puts(same && lines ? "c++: ok" : "c++: the dump differs");
  if (!refused) std::puts("c++: offsets that do not increase were accepted");
  return same && lines && refused ? 0 : 1;
}
