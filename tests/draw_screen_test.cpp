// SPDX-License-Identifier: MIT
// What a person sees: libvterm's screen of the lines form equals its
// screen of the moves form in the character and the rendition of every
// cell, for dumps with runs of every kind of SGR string; the plain lines
// show the same characters with no rendition at all.
#include <string>

#include <gtest/gtest.h>

#include "draw_cases.hpp"
#include "terminal.hpp"

using scribyte_test::DrawCase;
using scribyte_test::DrawGenerator;
using scribyte_test::draw_one;
using scribyte_test::lines_options;
using scribyte_test::moves_options;
using scribyte_test::screen_difference;
using scribyte_test::Terminal;

namespace {

void expect_same_screen(const DrawCase &c) {
  const int rows = static_cast<int>((c.bytes.size() + c.width - 1) / c.width) + 2;
  const int cols = 4 * c.width + 20;
  Terminal moves(rows, cols), lines(rows, cols), plain(rows, cols), bare(rows, cols);
  moves.feed(draw_one(moves_options(c), c));
  lines.feed(draw_one(lines_options(c, 0), c));
  const std::string plain_bytes = draw_one(lines_options(c, SCRIBYTE_PLAIN), c);
  ASSERT_EQ(plain_bytes.find('\033'), std::string::npos) << c.describe();
  plain.feed(plain_bytes);
  // The moves' characters alone, in the default rendition.
  for (int r = 0; r < rows; ++r) bare.feed(moves.row(r) + (r + 1 < rows ? "\n" : ""));

  const std::string colour = screen_difference(moves, lines);
  EXPECT_EQ(colour, "") << "lines in colour, " << c.describe();
  const std::string text = screen_difference(bare, plain);
  EXPECT_EQ(text, "") << "plain lines, " << c.describe();
}

TEST(DrawScreen, LinesShowWhatTheMovesShow) {
  DrawGenerator gen(1219);
  for (int width : {1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 64, 65, 100}) {
    const size_t w = static_cast<size_t>(width);
    for (size_t size : {size_t{1}, w - 1, w, w + 1, 3 * w + w / 2, 6 * w}) {
      if (size == 0) continue;
      for (int round = 0; round < 4; ++round) {
        expect_same_screen(gen.make(width, size, round % 2 == 1));
        if (HasFailure()) return;
      }
    }
  }
}

TEST(DrawScreen, RandomShapes) {
  DrawGenerator gen(77);
  for (int round = 0; round < 400; ++round) {
    const int width = 1 + static_cast<int>(gen.below(24));
    expect_same_screen(gen.make(width, 1 + gen.below(200), gen.below(2) == 0, 30));
    if (HasFailure()) return;
  }
}

// Every string of the pool on every cell kind: first pair of a row, after
// another string, after the frame, before a short row's blanks.
TEST(DrawScreen, EveryStringAfterEveryString) {
  const auto &pool = scribyte_test::sgr_pool();
  for (size_t a = 0; a < pool.size(); ++a) {
    for (size_t b = 0; b < pool.size(); ++b) {
      DrawCase c;
      c.width = 4;
      c.bytes = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
      c.runs = {{0, pool[a]}, {2, pool[b]}, {4, pool[a]}, {6, pool[b]}};
      expect_same_screen(c);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
