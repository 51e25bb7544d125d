// SPDX-License-Identifier: MIT
// The byte stream is the contract: every expected string here is written
// out by hand from the row layout, not produced by code under test.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "capture.hpp"
#include "plain_model.h"
#include "scribyte.h"

using scribyte_test::capture_stdout;
using scribyte_test::escaped;

namespace {

#define EXPECT_BYTES(expected, actual) \
  EXPECT_EQ(escaped(expected), escaped(actual))

// Runs one call of scribyte with its arguments and returns what it wrote.
// The plain model, which the differential tests trust, must write the same
// hand-checked bytes, so each case here checks it too.
template <typename... Changes>
std::string dump(const void *buf, int len, int width, int mark,
                 Changes... changes) {
  int result = -1;
  std::string bytes = capture_stdout(
      [&] { result = scribyte(buf, len, width, mark, changes...); });
  EXPECT_EQ(result, 0);
  const std::string model = capture_stdout(
      [&] { plain_scribyte(buf, len, width, mark, changes...); });
  EXPECT_BYTES(bytes, model) << "the plain model disagrees";
  return bytes;
}

const unsigned char kHi[] = {0x48, 0x69, 0x21};  // "Hi!"

TEST(WorkedExample, PlainDumpOfThreeBytesFourARow) {
  EXPECT_BYTES(
      "\0337\033[0;31m0x00000000:\0338\033[23C\033[0;31m | \033[4C |"
      "\0338\033[12C\033[1;34m48 \0338\033[26C\033[1;34mH"
      "\0338\033[15C\033[1;34m69 \0338\033[27C\033[1;34mi"
      "\0338\033[18C\033[1;34m21 \0338\033[28C\033[1;34m!"
      "\0338\033[30C\033[0m",
      dump(kHi, 3, 4, -1));
}

TEST(WorkedExample, ChangeListWithReverseVideoAndEmptyString) {
  EXPECT_BYTES(
      "\0337\033[0;31m0x00000000:\0338\033[23C\033[0;31m | \033[4C |"
      "\0338\033[12C\033[1;34m48 \0338\033[26C\033[1;34mH"
      "\0338\033[15C\033[7m69 \0338\033[27C\033[7mi"
      "\0338\033[18C21 \0338\033[28C!"
      "\0338\033[30C\033[0m",
      dump(kHi, 3, 4, 1, "\033[7m", 2, "", -1));
}

// Calls that draw no row: the output is only the closing step, and the
// mark of 0 shows that no pair is read (none is passed).
struct ClosingOnly {
  const char *name;
  int len;
  int width;
  const char *expected;
};

class NoRow : public testing::TestWithParam<ClosingOnly> {};

TEST_P(NoRow, WritesOnlyTheClosingStep) {
  const ClosingOnly &c = GetParam();
  EXPECT_BYTES(c.expected, dump(kHi, c.len, c.width, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Closing, NoRow,
    testing::Values(
        ClosingOnly{"LenZero", 0, 16, "\0338\033[78C\033[0m"},
        ClosingOnly{"LenNegative", -5, 4, "\0338\033[30C\033[0m"},
        ClosingOnly{"LenIntMin", INT_MIN, 1, "\0338\033[18C\033[0m"},
        ClosingOnly{"LenZeroWidthZero", 0, 0, "\0338\033[14C\033[0m"},
        ClosingOnly{"LenZeroWidthMinusTen", 0, -10, "\0338\033[-26C\033[0m"},
        ClosingOnly{"LenZeroWidthIntMin", 0, INT_MIN,
                    "\0338\033[-8589934578C\033[0m"},
        ClosingOnly{"LenZeroWidthIntMax", 0, INT_MAX,
                    "\0338\033[8589934602C\033[0m"},
        // A width below 1 draws no row even with bytes to show.
        ClosingOnly{"WidthZero", 3, 0, "\0338\033[14C\033[0m"},
        ClosingOnly{"WidthMinusOne", 3, -1, "\0338\033[10C\033[0m"},
        ClosingOnly{"WidthIntMin", 3, INT_MIN,
                    "\0338\033[-8589934578C\033[0m"}),
    [](const testing::TestParamInfo<ClosingOnly> &info) {
      return std::string(info.param.name);
    });

const unsigned char kABC[] = {'A', 'B', 'C'};

// Two bytes a row: the frame of a row is "\0337", the red header, a move to
// column 17 (3w + 11), the separator and a move over the 2 character cells.
#define ROW0_W2 "\0337\033[0;31m0x00000000:\0338\033[17C\033[0;31m | \033[2C |"
#define ROW1_W2 "\0337\033[0;31m0x00000002:\0338\033[17C\033[0;31m | \033[2C |"
#define ROW_END "\033[0m\n"
#define CLOSE_W2 "\0338\033[22C\033[0m"

TEST(Rows, LenEqualToWidthIsOneRowWithoutLineFeed) {
  EXPECT_BYTES(ROW0_W2
               "\0338\033[12C\033[1;34m41 \0338\033[20C\033[1;34mA"
               "\0338\033[15C\033[1;34m42 \0338\033[21C\033[1;34mB" CLOSE_W2,
               dump(kABC, 2, 2, -1));
}

TEST(Rows, OneByteMoreThanWidthStartsASecondShortRow) {
  EXPECT_BYTES(ROW0_W2
               "\0338\033[12C\033[1;34m41 \0338\033[20C\033[1;34mA"
               "\0338\033[15C\033[1;34m42 \0338\033[21C\033[1;34mB" ROW_END
               ROW1_W2
               "\0338\033[12C\033[1;34m43 \0338\033[20C\033[1;34mC" CLOSE_W2,
               dump(kABC, 3, 2, -1));
}

TEST(Rows, WidthOne) {
  const unsigned char tilde[] = {0x7E};
  EXPECT_BYTES(
      "\0337\033[0;31m0x00000000:\0338\033[14C\033[0;31m | \033[1C |"
      "\0338\033[12C\033[1;34m7E \0338\033[17C\033[1;34m~"
      "\0338\033[18C\033[0m",
      dump(tilde, 1, 1, -1));
}

TEST(Rows, SecondRowHeaderCountsInStepsOfWidth) {
  unsigned char bytes[17];
  for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>('A' + i);
  const std::string out = dump(bytes, 17, 16, -1);
  const std::string second_row =
      "\0337\033[0;31m0x00000010:\0338\033[59C\033[0;31m | \033[16C |"
      "\0338\033[12C\033[1;34m51 \0338\033[62C\033[1;34mQ"
      "\0338\033[78C\033[0m";
  const size_t line_feed = out.find('\n');
  ASSERT_NE(line_feed, std::string::npos);
  EXPECT_EQ(out.find('\n', line_feed + 1), std::string::npos);
  EXPECT_BYTES(second_row, out.substr(line_feed + 1));
  const std::string first_row_tail =
      "\0338\033[57C\033[1;34m50 \0338\033[77C\033[1;34mP" ROW_END;
  ASSERT_GE(line_feed + 1, first_row_tail.size());
  EXPECT_BYTES(first_row_tail,
               out.substr(line_feed + 1 - first_row_tail.size(),
                          first_row_tail.size()));
}

TEST(Rows, CharacterCellsShowOnlyPrintableAscii) {
  const unsigned char edges[] = {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF};
  EXPECT_BYTES(
      "\0337\033[0;31m0x00000000:\0338\033[29C\033[0;31m | \033[6C |"
      "\0338\033[12C\033[1;34m1F \0338\033[32C\033[1;34m."
      "\0338\033[15C\033[1;34m20 \0338\033[33C\033[1;34m "
      "\0338\033[18C\033[1;34m7E \0338\033[34C\033[1;34m~"
      "\0338\033[21C\033[1;34m7F \0338\033[35C\033[1;34m."
      "\0338\033[24C\033[1;34m80 \0338\033[36C\033[1;34m."
      "\0338\033[27C\033[1;34mFF \0338\033[37C\033[1;34m."
      "\0338\033[38C\033[0m",
      dump(edges, 6, 6, -1));
}

TEST(Rows, ColumnsPastThirtyTwoBitsAreWrittenExactly) {
  EXPECT_BYTES(
      "\0337\033[0;31m0x00000000:\0338\033[6442450952C"
      "\033[0;31m | \033[2147483647C |"
      "\0338\033[12C\033[1;34m41 \0338\033[6442450955C\033[1;34mA"
      "\0338\033[8589934602C\033[0m",
      dump(kABC, 1, INT_MAX, -1));
}

// The change list, on "ABC" at two bytes a row. Each case passes a pair
// after the ones that should be read, with the string "!", which must
// never appear.
struct Changes {
  const char *name;
  int mark;
  const char *first_attr;
  int first_next;
  const char *expected;
};

class ChangeList : public testing::TestWithParam<Changes> {};

// Every byte in the default: no pair was read.
#define ABC_ALL_DEFAULT                                          \
  ROW0_W2 "\0338\033[12C\033[1;34m41 \0338\033[20C\033[1;34mA"     \
          "\0338\033[15C\033[1;34m42 \0338\033[21C\033[1;34mB" ROW_END \
  ROW1_W2 "\0338\033[12C\033[1;34m43 \0338\033[20C\033[1;34mC" CLOSE_W2

// Byte 0 in the default, bytes 1 and 2 (across the row end) in "R".
#define ABC_R_FROM_BYTE_1                                        \
  ROW0_W2 "\0338\033[12C\033[1;34m41 \0338\033[20C\033[1;34mA"     \
          "\0338\033[15CR42 \0338\033[21CRB" ROW_END                 \
  ROW1_W2 "\0338\033[12CR43 \0338\033[20CRC" CLOSE_W2

TEST_P(ChangeList, TakesPairsOnlyWhenMet) {
  const Changes &c = GetParam();
  EXPECT_BYTES(c.expected,
               dump(kABC, 3, 2, c.mark, c.first_attr, c.first_next, "!", -1));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ChangeList,
    testing::Values(
        // Taken before byte 0: the default string never appears.
        Changes{"MarkZero", 0, "R", -1,
                ROW0_W2 "\0338\033[12CR41 \0338\033[20CRA"
                        "\0338\033[15CR42 \0338\033[21CRB" ROW_END ROW1_W2
                        "\0338\033[12CR43 \0338\033[20CRC" CLOSE_W2},
        // Never met: no pair is read, every byte in the default.
        Changes{"MarkPastEnd", 3, "R", -1,
                ABC_ALL_DEFAULT},
        Changes{"MarkNegative", -2, "R", -1,
                ABC_ALL_DEFAULT},
        // A next offset equal to where the pair was taken is not compared
        // again, and is never met later: "R" holds to the end.
        Changes{"NextIsSameByte", 1, "R", 1,
                ABC_R_FROM_BYTE_1},
        Changes{"NextIsEarlierByte", 1, "R", 0,
                ABC_R_FROM_BYTE_1},
        // A change on a row's first byte comes after that row's red frame.
        Changes{"OnFirstByteOfRow", 2, "R", -1,
                ROW0_W2 "\0338\033[12C\033[1;34m41 \0338\033[20C\033[1;34mA"
                        "\0338\033[15C\033[1;34m42 \0338\033[21C\033[1;34mB"
                        ROW_END ROW1_W2 "\0338\033[12CR43 \0338\033[20CRC"
                        CLOSE_W2},
        // A run crossing the row boundary keeps its string on the next row.
        Changes{"RunAcrossRows", 1, "R", -1,
                ABC_R_FROM_BYTE_1},
        // The second pair is read at byte 2 and its string is drawn.
        Changes{"SecondPairTaken", 1, "R", 2,
                ROW0_W2 "\0338\033[12C\033[1;34m41 \0338\033[20C\033[1;34mA"
                        "\0338\033[15CR42 \0338\033[21CRB" ROW_END ROW1_W2
                        "\0338\033[12C!43 \0338\033[20C!C" CLOSE_W2},
        // Strings go out unchanged: an empty one writes nothing, and '%'
        // is not a format directive.
        Changes{"EmptyString", 0, "", -1,
                ROW0_W2 "\0338\033[12C41 \0338\033[20CA"
                        "\0338\033[15C42 \0338\033[21CB" ROW_END ROW1_W2
                        "\0338\033[12C43 \0338\033[20CC" CLOSE_W2},
        Changes{"PercentSigns", 2, "%s%n%d%%", -1,
                ROW0_W2 "\0338\033[12C\033[1;34m41 \0338\033[20C\033[1;34mA"
                        "\0338\033[15C\033[1;34m42 \0338\033[21C\033[1;34mB"
                        ROW_END ROW1_W2
                        "\0338\033[12C%s%n%d%%43 \0338\033[20C%s%n%d%%C"
                        CLOSE_W2},
        // A null string draws as the empty string, not as "(null)".
        Changes{"NullString", 0, nullptr, -1,
                ROW0_W2 "\0338\033[12C41 \0338\033[20CA"
                        "\0338\033[15C42 \0338\033[21CB" ROW_END ROW1_W2
                        "\0338\033[12C43 \0338\033[20CC" CLOSE_W2}),
    [](const testing::TestParamInfo<Changes> &info) {
      return std::string(info.param.name);
    });

TEST(ChangeList, LongAttributeStringGoesOutWhole) {
  // Far longer than any SGR sequence, and longer than a write buffer, so
  // that it cannot be taken in one piece with the cell around it.
  const std::string long_attr(10000, 'x');
  const std::string out = dump(kABC, 1, 1, 0, long_attr.c_str(), -1);
  EXPECT_BYTES("\0337\033[0;31m0x00000000:\0338\033[14C\033[0;31m | \033[1C |"
               "\0338\033[12C" + long_attr + "41 \0338\033[17C" + long_attr +
                   "A\0338\033[18C\033[0m",
               out);
}

}  // namespace
