// SPDX-License-Identifier: MIT
// What a person sees: the dump fed to a real terminal emulator (libvterm),
// then the screen's text, each cell's rendition and the cursor asserted.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <vterm.h>

#include "capture.hpp"
#include "terminal.hpp"
#include "scribyte.h"

using scribyte_test::capture_stdout;

namespace {

enum Colour { kDefault = -1, kRed = 1, kBlue = 4 };

struct Rendition {
  bool bold;
  bool reverse;
  bool underline;
  int fg;  // a palette index, or kDefault

  bool operator==(const Rendition &o) const {
    return bold == o.bold && reverse == o.reverse &&
           underline == o.underline && fg == o.fg;
  }
};

std::ostream &operator<<(std::ostream &os, const Rendition &r) {
  return os << "{bold " << r.bold << ", reverse " << r.reverse
            << ", underline " << r.underline << ", fg " << r.fg << "}";
}

const Rendition kPlain{false, false, false, kDefault};
const Rendition kFrame{false, false, false, kRed};
const Rendition kBoldBlue{true, false, false, kBlue};
const Rendition kReverse{false, true, false, kDefault};

class Terminal : public scribyte_test::Terminal {
 public:
  using scribyte_test::Terminal::Terminal;

  Rendition rendition(int r, int c) const {
    const VTermScreenCell x = cell(r, c);
    int fg = kDefault;
    if (!VTERM_COLOR_IS_DEFAULT_FG(&x.fg) && VTERM_COLOR_IS_INDEXED(&x.fg))
      fg = x.fg.indexed.idx;
    return Rendition{x.attrs.bold != 0, x.attrs.reverse != 0,
                     x.attrs.underline != 0, fg};
  }
};

template <typename... Changes>
std::string dump(const void *buf, int len, int width, int mark,
                 Changes... changes) {
  return capture_stdout([&] { scribyte(buf, len, width, mark, changes...); });
}

const char kHello[] = "Hello, world!\0\x01\x02\x03\x04\x05\x06\x7f\xff";

TEST(Screen, FullAndShortRowsAtSixteenBytes) {
  Terminal term(5, 100);
  term.feed(dump(kHello, 21, 16, SCRIBYTE_NO_MARK));
  EXPECT_EQ(term.row(0),
            "0x00000000: 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 00 01 02"
            " | Hello, world!... |");
  EXPECT_EQ(term.row(1),
            "0x00000010: 03 04 05 06 7F                                 "
            " | .....            |");
  EXPECT_EQ(term.row(2), "");
}

TEST(Screen, WorkedExampleAndWidthOne) {
  Terminal term(6, 40);
  term.feed(dump("Hi!", 3, 4, SCRIBYTE_NO_MARK));
  EXPECT_EQ(term.row(0), "0x00000000: 48 69 21    | Hi!  |");
  term.feed("\n");
  term.feed(dump("Hi!", 3, 1, SCRIBYTE_NO_MARK));
  EXPECT_EQ(term.row(1), "0x00000000: 48 | H |");
  EXPECT_EQ(term.row(2), "0x00000001: 69 | i |");
  EXPECT_EQ(term.row(3), "0x00000002: 21 | ! |");
}

TEST(Screen, CursorEndsJustRightOfTheCharacterCells) {
  struct Case {
    int len, width, row, col;
  } cases[] = {
      {3, 4, 0, 30}, {21, 16, 1, 78}, {16, 16, 0, 78}, {3, 1, 2, 18},
  };
  for (const Case &c : cases) {
    Terminal term(6, 100);
    term.feed(dump(kHello, c.len, c.width, SCRIBYTE_NO_MARK));
    EXPECT_EQ(term.cursor().row, c.row) << "len " << c.len << " width " << c.width;
    EXPECT_EQ(term.cursor().col, c.col) << "len " << c.len << " width " << c.width;
  }
}

// Four bytes a row, six bytes: byte 0 in the default bold blue, bytes 1-3
// reversed, bytes 4 and 5 (the second row) with an empty string.
class Renditions : public testing::Test {
 protected:
  Renditions() : term(4, 40) {
    term.feed(dump("ABCDEF", 6, 4, 1, "\033[7m", 4, "", -1));
  }
  Terminal term;
};

TEST_F(Renditions, HeaderAndFrameAreRed) {
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col <= 10; ++col)
      EXPECT_EQ(term.rendition(row, col), kFrame) << row << "," << col;
    EXPECT_EQ(term.rendition(row, 24), kFrame);  // the first bar
    EXPECT_EQ(term.rendition(row, 30), kFrame);  // blank before the last bar
    EXPECT_EQ(term.rendition(row, 31), kFrame);  // the last bar
  }
  EXPECT_EQ(term.rendition(0, 11), kPlain);  // never written
}

TEST_F(Renditions, BytesTakeTheirRunsAttributes) {
  // Hex pair, its blank and the character cell of each byte.
  struct Expect {
    int row, k;
    Rendition rendition;
  } cases[] = {
      {0, 0, kBoldBlue}, {0, 1, kReverse}, {0, 2, kReverse},
      {0, 3, kReverse},  {1, 0, kPlain},   {1, 1, kPlain},
  };
  for (const Expect &e : cases) {
    const int hex = 12 + 3 * e.k;
    for (int col : {hex, hex + 1, hex + 2, 26 + e.k})
      EXPECT_EQ(term.rendition(e.row, col), e.rendition)
          << "row " << e.row << " byte " << e.k << " col " << col;
  }
}

TEST_F(Renditions, LastByteOfAFullRowDrawsOverTheSeparatorBlank) {
  EXPECT_EQ(term.rendition(0, 23), kReverse);
  EXPECT_EQ(term.rendition(1, 23), kFrame);  // short row: the frame's own
}

TEST(Screen, EmptyStringShowsTheRenditionOfTheRowStart) {
  // Underline is on when the call begins: the first row saves it with the
  // cursor, so its empty-string cells are underlined; the second row starts
  // after the reset that ends the first, so its cells are plain.
  Terminal term(4, 40);
  term.feed("\033[4m");
  term.feed(dump("ABCDE", 5, 4, 0, "", -1));
  const Rendition underlined{false, false, true, kDefault};
  EXPECT_EQ(term.rendition(0, 12), underlined);
  EXPECT_EQ(term.rendition(0, 26), underlined);
  EXPECT_EQ(term.rendition(1, 12), kPlain);
  EXPECT_EQ(term.rendition(1, 26), kPlain);
  EXPECT_EQ(term.rendition(0, 0), kFrame);  // the frame resets before red
}

TEST(Screen, MissingCellsOfAShortRowAreNotWritten) {
  Terminal term(2, 40);
  term.feed(std::string(32, '#') + "\r");
  term.feed(dump("AB", 2, 4, SCRIBYTE_NO_MARK));
  EXPECT_EQ(term.row(0), "0x00000000:#41 42 ##### | AB## |");
}

TEST(Screen, DumpStartingMidLineShiftsOnlyTheFirstRow) {
  Terminal term(3, 60);
  term.feed("> ");
  term.feed(dump("ABCDEF", 6, 4, SCRIBYTE_NO_MARK));
  EXPECT_EQ(term.row(0), "> 0x00000000: 41 42 43 44 | ABCD |");
  EXPECT_EQ(term.row(1), "0x00000004: 45 46       | EF   |");
  EXPECT_EQ(term.cursor().col, 30);
}

}  // namespace
