// The library against the plain one-write-per-piece model, byte for byte,
// over many generated dumps: widths whose column counts change their number
// of digits mid-row, short and long last rows, and change lists with every
// kind of pair (increasing, repeated, earlier, past the end, empty, long and
// null strings).
#include <climits>
#include <cstdint>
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
// (99 -> 102, 998 -> 1000, 9998 -> 10000), and the usual ones.
const int kWidths[] = {1,  2,  3,  4,  5,   7,   8,   15,   16,   17,  29,
                       30, 31, 32, 33, 64,  100, 293, 328,  329,  330, 3328,
                       3329, 33328};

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
