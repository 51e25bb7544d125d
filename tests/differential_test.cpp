// SPDX-License-Identifier: MIT
// The library against the plain one-write-per-piece model, byte for byte,
// over many generated dumps: widths whose column counts change their number
// of digits mid-row, short and long last rows, and change lists with every
// kind of pair (increasing, repeated, earlier, past the end, empty, long and
// null strings).
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.hpp"
#include "pairs.hpp"
#include "plain_model.h"
#include "scribyte.h"

using scribyte_test::call_with_pairs;
using scribyte_test::capture_stdout;
using scribyte_test::DumpFunction;
using scribyte_test::escaped;
using scribyte_test::Pair;

namespace {

constexpr size_t kPairs = 16;

struct Case {
  std::vector<unsigned char> bytes;
  int len;
  int width;
  int mark;
  Pair pairs[kPairs];  // the last one always ends the list

  std::string describe() const {
    std::string s = "len " + std::to_string(len) + ", width " +
                    std::to_string(width) + ", mark " + std::to_string(mark) +
                    ", pairs";
    for (const Pair &p : pairs) {
      s += " (" + (p.attr ? escaped(std::string(p.attr).substr(0, 12))
                          : std::string("null")) +
           ", " + std::to_string(p.next) + ")";
    }
    return s;
  }
};

// Every call passes all 16 pairs; the function reads only those it meets.
std::string draw(DumpFunction fn, const Case &c) {
  return capture_stdout([&] {
    EXPECT_EQ(call_with_pairs<kPairs>(fn, c.bytes.data(), c.len, c.width,
                                      c.mark, c.pairs),
              0);
  });
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {
    long_attr_.assign(300, 'L');
    huge_attr_.assign(20000, 'H');
  }

  Case make(int width, int len) {
    Case c;
    c.width = width;
    c.len = len;
    c.bytes.resize(len > 0 ? static_cast<size_t>(len) : 1);
    for (unsigned char &b : c.bytes) b = static_cast<unsigned char>(rng_());
    const int span = len > 0 ? len : 4;
    c.mark = offset_near(span);
    // Long strings are kept to short dumps, so that no case writes more
    // than a few tens of megabytes.
    const int longest = len <= 1000 ? 2 : len <= 20000 ? 1 : 0;
    for (Pair &p : c.pairs) p = Pair{attr(longest), offset_near(span)};
    c.pairs[kPairs - 1].next = -1;
    return c;
  }

 private:
  int below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  // Mostly offsets inside the dump, in any order, sometimes outside it.
  int offset_near(int span) {
    switch (below(8)) {
      case 0: return -1 - below(3);
      case 1: return span + below(3);
      case 2: return 0;
      default: return below(span);
    }
  }

  const char *attr(int longest) {
    static const char *const kPool[] = {
        SCRIBYTE_DEFAULT_ATTR, "\033[7m", "", nullptr, "\033[0;1;4;38;5;208m",
        "%s%n%%", "x",
        "\033[38;2;255;128;0;48;2;0;0;64m",  // 30 bytes
        "0123456789abcdef0123456789abcdef",    // exactly 32
        "0123456789abcdef0123456789abcdef!",   // 33
        "\033[38;5;208;1m",                     // 15
        "\033[38;5;208;1;4m",                   // 16: the longest held
        "\033[38;5;208;1;4;7m",                 // 17  in registers
    };
    const int n = static_cast<int>(sizeof kPool / sizeof kPool[0]);
    const int pick = below(n + longest);
    if (pick == n) return long_attr_.c_str();
    if (pick == n + 1) return below(4) == 0 ? huge_attr_.c_str() : kPool[1];
    return kPool[pick];
  }

  std::mt19937 rng_;
  std::string long_attr_;
  std::string huge_attr_;
};

void expect_same(const Case &c) {
  const std::string model = draw(plain_scribyte, c);
  const std::string library = draw(scribyte, c);
  if (model != library) {
    size_t at = 0;
    while (at < model.size() && at < library.size() && model[at] == library[at])
      ++at;
    const size_t from = at < 40 ? 0 : at - 40;
    ADD_FAILURE() << c.describe() << "\nfirst difference at byte " << at
                  << " (model " << model.size() << " bytes, library "
                  << library.size() << ")\nmodel:   ..."
                  << escaped(model.substr(from, 120)) << "\nlibrary: ..."
                  << escaped(library.substr(from, 120));
  }
}

// Widths around the points where 12 + 3k and 3w + 14 + k gain a digit
// (99 -> 102, 998 -> 1000, 9998 -> 10000), around the renderer's own
// limits (21: the widest row whose columns all stay below 100, drawn with
// moves of one length; 64: the widest row drawn whole with changes inside
// it; 226: the
// widest the template holds with the default string; 246: the widest whose
// columns all stay below 1000), and the usual ones.
const int kWidths[] = {1,   2,   3,   4,   5,   7,   8,   15,  16,   17,
                       20,  21,  22,  29,  30,  31,  32,  33,  63,   64,
                       65,  100, 225, 226, 227, 245, 246, 247, 248,  293,
                       328, 329, 330, 3328, 3329, 33328};

TEST(Differential, LibraryWritesWhatThePlainModelWrites) {
  Generator gen(20261218);
  for (int width : kWidths) {
    const int lens[] = {1, width - 1, width, width + 1, 2 * width,
                        3 * width + width / 2, 5 * width + 3};
    for (int len : lens) {
      if (len < 1 || len > 200000) continue;
      for (int round = 0; round < 6; ++round) {
        expect_same(gen.make(width, len));
        if (HasFailure()) return;
      }
    }
  }
}

// Change lists that enter and leave rows at their first and last bytes,
// with strings on both sides of 16 bytes (the longest a cell holds in
// registers) and far longer, at the widths where the renderer changes how
// it draws a row.
TEST(Differential, ChangesAtRowEdges) {
  static const std::string long_attr(1500, 'L');
  const char *const attrs[] = {"\033[7m",
                               "\033[38;5;208;1;4m",     // 16
                               "\033[38;5;208;1;4;7m",   // 17
                               "",
                               nullptr,
                               long_attr.c_str(),
                               "\033[0;32m"};
  const int n_attrs = static_cast<int>(sizeof attrs / sizeof attrs[0]);
  struct Pattern {
    const char *name;
    // The i-th change's offset for rows of w bytes; -1 ends the list.
    int (*at)(int i, int w);
  };
  const Pattern patterns[] = {
      {"first and last byte of each row",
       [](int i, int w) { return (i / 2) * w + (i % 2) * (w - 1); }},
      {"last byte, then the next row's first",
       [](int i, int w) { return (i / 2 + 1) * w - 1 + i % 2; }},
      {"first byte of each row",
       [](int i, int w) { return i * w; }},
      {"last byte of each row",
       [](int i, int w) { return (i + 1) * w - 1; }},
      {"second and second-to-last byte",
       [](int i, int w) { return (i / 2) * w + (i % 2 == 0 ? 1 : w - 2); }},
      {"every byte of the first row, then the last byte",
       [](int i, int w) { return i < w ? i : 2 * w - 1; }},
      // A wide row's cells go to the output buffer 73 at a time.
      {"around the 73rd byte of each row",
       [](int i, int w) { return (i / 3) * w + 72 + i % 3; }},
  };
  for (int width : {1, 2, 3, 15, 16, 17, 21, 22, 63, 64, 65, 226, 227, 246,
                    247, 248, 329}) {
    for (const Pattern &pattern : patterns) {
      for (int shift = 0; shift < n_attrs; ++shift) {
        Case c;
        c.width = width;
        c.len = 3 * width + (width + 1) / 2;
        c.bytes.resize(static_cast<size_t>(c.len));
        for (int b = 0; b < c.len; ++b)
          c.bytes[static_cast<size_t>(b)] = static_cast<unsigned char>(b * 37 + shift);
        c.mark = pattern.at(0, width);
        int last = c.mark;
        size_t used = 0;
        for (; used + 1 < kPairs; ++used) {
          const int next = pattern.at(static_cast<int>(used) + 1, width);
          if (next <= last || next >= c.len) break;
          c.pairs[used] = Pair{attrs[(used + shift) % n_attrs], next};
          last = next;
        }
        // The last pair read ends the list: here one that repeats the
        // offset it was read at, which is never met either.
        c.pairs[used] = Pair{attrs[(used + shift) % n_attrs], last};
        for (size_t i = used + 1; i < kPairs; ++i) c.pairs[i] = Pair{"?", -1};
        SCOPED_TRACE(std::string(pattern.name) + ", width " + std::to_string(width));
        expect_same(c);
        if (HasFailure()) return;
      }
    }
  }
}

// More distinct strings than the renderer keeps measured (it forgets them
// all and starts again), some of them side by side in one block, where
// pointers differ by a few bytes only.
TEST(Differential, ManyDistinctStrings) {
  static char block[40 * 6];
  for (int i = 0; i < 40; ++i)
    std::snprintf(block + 6 * i, 6, "\033[%dm", 10 + i);
  constexpr size_t kMany = 96;
  for (int width : {4, 16, 64, 300}) {
    const int len = 200;
    std::vector<unsigned char> bytes(len);
    for (int b = 0; b < len; ++b) bytes[static_cast<size_t>(b)] = static_cast<unsigned char>(b);
    Pair pairs[kMany];
    for (size_t i = 0; i < kMany; ++i) {
      // Forty strings in turn, every third pair a string seen long ago.
      const size_t pick = i % 3 == 2 ? (i * 7) % 40 : i % 40;
      pairs[i] = Pair{block + 6 * pick, i + 1 < kMany ? static_cast<int>(2 * i + 2) : -1};
    }
    const auto draw_all = [&](DumpFunction fn) {
      return capture_stdout([&] {
        call_with_pairs<kMany>(fn, bytes.data(), len, width, 0, pairs);
      });
    };
    EXPECT_TRUE(draw_all(plain_scribyte) == draw_all(scribyte)) << "width " << width;
  }
}

TEST(Differential, CallsThatDrawNoRow) {
  Generator gen(7);
  const int widths[] = {INT_MIN, -1000, -4, -3, -1, 0, 1, 16, INT_MAX};
  const int lens[] = {INT_MIN, -1, 0, 5};
  for (int width : widths) {
    for (int len : lens) {
      if (len > 0 && width > 0) continue;
      expect_same(gen.make(width, len));
    }
  }
}

TEST(Differential, WidthsWhoseColumnsPassThirtyTwoBits) {
  Generator gen(11);
  const int widths[] = {INT_MAX, INT_MAX - 1, INT_MAX / 3, INT_MAX / 3 + 1,
                        INT_MAX / 4 - 3, INT_MAX / 4 + 1};
  for (int width : widths) {
    for (int len : {1, 2, 37}) expect_same(gen.make(width, len));
  }
}

TEST(Differential, RandomShapes) {
  Generator gen(42);
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    const int width = 1 + static_cast<int>(rng() % 48);
    const int len = static_cast<int>(rng() % 400);
    expect_same(gen.make(width, len));
    if (HasFailure()) return;
  }
}

// A large dump: the renderer hands its output to the stream in pieces, and
// no byte may be lost or reordered at the seams.
TEST(Differential, LargeDumpAcrossManyWrites) {
  Generator gen(5);
  expect_same(gen.make(16, 1 << 20));
  expect_same(gen.make(1, 100000));
}

}  // namespace
