// SPDX-License-Identifier: MIT
// The draw library against the models, byte for byte: the lines form
// against the plain lines model, in colour and plain, squeezed or not; the
// moves form against scribyte() given the same runs as its change list;
// and any cut into windows against one call.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_cases.hpp"

using scribyte_test::DrawCase;
using scribyte_test::DrawGenerator;
using scribyte_test::difference;
using scribyte_test::draw_one;
using scribyte_test::draw_windows;
using scribyte_test::lines_options;
using scribyte_test::model_lines;
using scribyte_test::moves_options;
using scribyte_test::scribyte_moves;

namespace {

const unsigned kLineFlags[] = {0, SCRIBYTE_PLAIN, SCRIBYTE_SQUEEZE,
                               SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE};

std::string flags_name(unsigned flags) {
  std::string s = (flags & SCRIBYTE_PLAIN) != 0 ? "plain" : "colour";
  if ((flags & SCRIBYTE_SQUEEZE) != 0) s += ", squeezed";
  return s;
}

void expect_lines_match_model(const DrawCase &c, unsigned flags) {
  int result = -1;
  const std::string got = draw_one(lines_options(c, flags), c, &result);
  const std::string want = model_lines(c, flags);
  EXPECT_EQ(result, 0) << c.describe();
  if (got != want)
    ADD_FAILURE() << flags_name(flags) << ", " << c.describe() << "\n"
                  << difference(want, got);
}

void expect_moves_match_scribyte(const DrawCase &c) {
  int result = -1;
  const std::string got = draw_one(moves_options(c), c, &result);
  EXPECT_EQ(result, 0) << c.describe();
  const std::string want = scribyte_moves(c);
  if (got != want) ADD_FAILURE() << "moves, " << c.describe() << "\n" << difference(want, got);
}

void expect_windows_match_one_call(const scribyte_options &o, const DrawCase &c,
                                   const std::vector<size_t> &cuts) {
  int one_result = -1, windows_result = -1;
  const std::string one = draw_one(o, c, &one_result);
  const std::string windows = draw_windows(o, c, cuts, &windows_result);
  EXPECT_EQ(one_result, 0);
  EXPECT_EQ(windows_result, 0);
  if (one != windows) {
    std::string at;
    for (size_t cut : cuts) at += " " + std::to_string(cut);
    ADD_FAILURE() << (o.form == SCRIBYTE_MOVES ? std::string("moves")
                                               : flags_name(o.flags))
                  << ", " << c.describe() << ", cut at" << at << "\n"
                  << difference(one, windows);
  }
}

// Widths up to far past a row block's, with the usual ones.
const int kWidths[] = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33,
                       63, 64, 65, 100, 226, 227, 300, 1000, 4096, 10000};

std::vector<size_t> sizes_for(int width) {
  const size_t w = static_cast<size_t>(width);
  return {0, 1, w - 1, w, w + 1, 2 * w, 3 * w + w / 2, 5 * w + 3, 9 * w};
}

TEST(DrawDifferential, LinesMatchTheModel) {
  DrawGenerator gen(20261219);
  for (int width : kWidths) {
    for (size_t size : sizes_for(width)) {
      if (size > 100000) continue;
      for (int round = 0; round < 4; ++round) {
        const DrawCase c = gen.make(width, size, round % 2 == 1);
        for (unsigned flags : kLineFlags) expect_lines_match_model(c, flags);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(DrawDifferential, MovesMatchScribyte) {
  DrawGenerator gen(7);
  for (int width : kWidths) {
    for (size_t size : sizes_for(width)) {
      if (size > 100000) continue;
      for (int round = 0; round < 3; ++round) {
        expect_moves_match_scribyte(gen.make(width, size, round == 1));
        if (HasFailure()) return;
      }
    }
  }
}

TEST(DrawDifferential, RandomShapes) {
  DrawGenerator gen(42);
  for (int round = 0; round < 1500; ++round) {
    const int width = 1 + static_cast<int>(gen.below(40));
    const DrawCase c = gen.make(width, gen.below(300), gen.below(2) == 0);
    for (unsigned flags : kLineFlags) expect_lines_match_model(c, flags);
    expect_moves_match_scribyte(c);
    if (HasFailure()) return;
  }
}

// Offsets shown from the caller's first offset: around 2^32, where the
// header gains its ninth digit mid-dump, further digits, and the top of
// 64 bits.
TEST(DrawDifferential, OffsetsPastFourGiB) {
  DrawGenerator gen(3);
  const uint64_t offsets[] = {0xFFFFFFF0ull,         0xFFFFFF00ull + 7,
                              uint64_t{1} << 32,     0xFFFFFFFFFull - 40,
                              0x123456789ABCDull,    0x0FFFFFFFFFFFFFE0ull,
                              UINT64_MAX - 999,      UINT64_MAX - 63};
  for (uint64_t offset : offsets) {
    for (int width : {1, 3, 16, 17, 100}) {
      for (size_t size : {size_t{1}, size_t{15}, size_t{64}, size_t{300}, size_t{1000}}) {
        if (size - 1 > UINT64_MAX - offset) continue;
        DrawCase c = gen.make(width, size, gen.below(2) == 0);
        c.offset = offset;
        for (unsigned flags : kLineFlags) expect_lines_match_model(c, flags);
        if (HasFailure()) return;
      }
    }
  }
}

// The last byte shown as 2^64 - 1 still fits; one more does not.
TEST(DrawDifferential, LastOffsetOfSixtyFourBits) {
  DrawCase c;
  c.width = 4;
  c.bytes.assign(6, 0x41);
  c.offset = UINT64_MAX - 5;
  expect_lines_match_model(c, 0);
  EXPECT_EQ(model_lines(c, SCRIBYTE_PLAIN),
            "0xFFFFFFFFFFFFFFFA: 41 41 41 41 | AAAA |\n"
            "0xFFFFFFFFFFFFFFFE: 41 41       | AA   |\n");
  c.bytes.push_back(0x41);
  int result = 0;
  EXPECT_EQ(draw_one(lines_options(c, 0), c, &result), "");
  EXPECT_EQ(result, EOVERFLOW);
}

TEST(DrawDifferential, WindowsMatchOneCall) {
  DrawGenerator gen(99);
  for (int round = 0; round < 600; ++round) {
    const int width = 1 + static_cast<int>(gen.below(round % 10 == 0 ? 400 : 24));
    const size_t rows = gen.below(14);
    DrawCase c = gen.make(width, rows * static_cast<size_t>(width) +
                                     gen.below(static_cast<uint32_t>(width)),
                          gen.below(3) != 0);
    if (round % 7 == 0) c.offset = 0xFFFFFFFFull - gen.below(100);
    const std::vector<size_t> cuts = gen.cuts(c);
    for (unsigned flags : kLineFlags)
      expect_windows_match_one_call(lines_options(c, flags), c, cuts);
    expect_windows_match_one_call(moves_options(c), c, cuts);
    if (HasFailure()) return;
  }
}

// Strings on both sides of what the output buffer takes at once, at the
// start of a line, after another string and after the frame.
TEST(DrawDifferential, LongStrings) {
  std::vector<std::string> strings;
  for (size_t n : {2040, 2047, 2048, 2049, 4090, 4096, 4100, 5000, 70000}) {
    std::string s = "\033[0";
    while (s.size() + 1 < n) s += ";1";
    strings.push_back(s.substr(0, n - 1) + "m");
    strings.push_back("\033[" + std::string(n - 3, '4') + "m");  // not from scratch
  }
  for (const std::string &s : strings) {
    for (int width : {3, 16, 100}) {
      DrawCase c;
      c.width = width;
      c.bytes.assign(static_cast<size_t>(width) * 3 + 1, 0x5A);
      c.runs = {{0, s.c_str()}, {1, "\033[7m"}, {2, s.c_str()},
                {static_cast<size_t>(width) + 1, ""}, {static_cast<size_t>(width) * 2, s.c_str()}};
      for (unsigned flags : kLineFlags) expect_lines_match_model(c, flags);
      expect_moves_match_scribyte(c);
      std::vector<size_t> cuts = {static_cast<size_t>(width), static_cast<size_t>(width) * 2};
      expect_windows_match_one_call(lines_options(c, SCRIBYTE_SQUEEZE), c, cuts);
      if (HasFailure()) return;
    }
  }
}

// Runs in nearly every cell over a few strings to many: strings of equal
// text at other addresses, more strings than a call names by a small id
// (15), strings not from scratch and empty ones, and a string whose lead
// takes more than 16 bytes in some rows only.
TEST(DrawDifferential, ManyStringsChangingEveryCell) {
  const char *const texts[] = {"\033[0;32m", "\033[35m", "", "\033[0;1;33m",
                               "\033[m", "\033[1;4;7m", "\033[0;90m"};
  const char *const long_text = "\033[0;38;5;123;48;5;45m";
  struct Shape {
    size_t strings;
    bool with_long;
  };
  for (const Shape shape : {Shape{2, false}, Shape{7, false}, Shape{15, false},
                            Shape{16, false}, Shape{40, false}, Shape{7, true},
                            Shape{40, true}}) {
    // One string object each: the same texts at other addresses.
    std::vector<std::string> strings;
    for (size_t k = 0; k < shape.strings; ++k) strings.emplace_back(texts[k % 7]);
    for (int width : {16, 13, 64}) {
      DrawCase c;
      c.width = width;
      const size_t n = static_cast<size_t>(width) * 40 + 5;
      for (size_t i = 0; i < n; ++i) c.bytes.push_back(static_cast<unsigned char>(i * 37));
      for (size_t i = 0; i < n; ++i) {
        if (i % 5 == 3) continue;  // some runs of two cells
        const char *attr = strings[(i * 7 + i / 16) % strings.size()].c_str();
        if (shape.with_long && i / static_cast<size_t>(width) % 9 == 4 && i % 3 == 0)
          attr = long_text;
        c.runs.push_back({i, attr});
      }
      for (unsigned flags : kLineFlags) expect_lines_match_model(c, flags);
      std::vector<size_t> cuts = {static_cast<size_t>(width) * 3,
                                  static_cast<size_t>(width) * 17};
      expect_windows_match_one_call(lines_options(c, 0), c, cuts);
      if (HasFailure()) return;
    }
  }
}

// Squeeze where the strings change in nearly every cell: rows that repeat
// the row before in their bytes, in the same strings or not, right after
// many rows that do not and at the end, with windows cut around them.
TEST(DrawDifferential, SqueezeAmongRowsOfManyRuns) {
  const char *const strings[] = {"\033[0;32m", "\033[35m", "\033[0;90m", ""};
  for (int width : {8, 16, 24, 64}) {
    const size_t w = static_cast<size_t>(width);
    for (size_t first_repeat : {size_t{1}, size_t{5}, size_t{31}, size_t{40}}) {
      for (bool same_strings : {true, false}) {
        DrawCase c;
        c.width = width;
        const size_t rows = 44;
        for (size_t r = 0; r < rows; ++r) {
          // Rows first_repeat to first_repeat + 2 repeat the row before.
          const size_t source = r >= first_repeat && r < first_repeat + 3 ? first_repeat - 1 : r;
          for (size_t k = 0; k < w; ++k)
            c.bytes.push_back(static_cast<unsigned char>(source * 131 + k * 29 + (k * k) % 7));
        }
        // Every byte's string by its value, as byte classes are; or, in the
        // repeated rows, by its place.
        for (size_t i = 0; i < c.bytes.size(); ++i) {
          size_t pick = c.bytes[i] % 4;
          const size_t r = i / w;
          if (!same_strings && r >= first_repeat && r < first_repeat + 3) pick = (i + r) % 4;
          if (!c.runs.empty() && c.runs.back().attr == strings[pick]) continue;
          c.runs.push_back({i, strings[pick]});
        }
        for (unsigned flags : {0u, unsigned{SCRIBYTE_SQUEEZE}}) expect_lines_match_model(c, flags);
        for (size_t cut : {first_repeat, first_repeat + 1, first_repeat + 3, rows - 1}) {
          expect_windows_match_one_call(lines_options(c, SCRIBYTE_SQUEEZE), c, {cut * w});
          expect_windows_match_one_call(lines_options(c, SCRIBYTE_SQUEEZE), c,
                                        {(cut - 1) * w, cut * w, (cut + 1) * w});
        }
        if (HasFailure()) return;
      }
    }
  }
}

// Long stretches of rows that repeat, each broken by one row that differs
// from the rows around it in one byte only (its first, its last, or one
// in the middle), at rows inside a stretch of rows compared at once and at
// their edges; widths whose rows fill such a stretch exactly, do not, and
// are wider than one; in one call and cut into windows.
TEST(DrawDifferential, SqueezeOverLongStretches) {
  for (int width : {1, 3, 16, 24, 4096, 5000}) {
    const size_t w = static_cast<size_t>(width);
    const size_t rows = w == 1 ? 20000 : w <= 24 ? 2000 : 7;
    for (size_t broken : {size_t{1}, size_t{2}, size_t{255}, size_t{256}, size_t{257},
                          size_t{1023}, rows - 2, rows - 1}) {
      if (broken >= rows) continue;
      for (size_t byte : {size_t{0}, w / 2, w - 1}) {
        DrawCase c;
        c.width = width;
        c.bytes.assign(rows * w, 0);
        c.bytes[broken * w + byte] = 0x41;
        for (unsigned flags : {unsigned{SCRIBYTE_SQUEEZE}, SCRIBYTE_SQUEEZE | SCRIBYTE_PLAIN})
          expect_lines_match_model(c, flags);
        expect_windows_match_one_call(lines_options(c, SCRIBYTE_SQUEEZE), c,
                                      {broken * w, (broken + 1) * w});
        if (HasFailure()) return;
      }
    }
  }
}

// A large dump: the output reaches the sink in many pieces.
TEST(DrawDifferential, LargeDump) {
  DrawGenerator gen(5);
  DrawCase c = gen.make(16, 1 << 20, true, 40);
  for (unsigned flags : kLineFlags) expect_lines_match_model(c, flags);
  expect_moves_match_scribyte(c);
}

}  // namespace
