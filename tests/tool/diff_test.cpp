// SPDX-License-Identifier: MIT
// The comparison of two inputs: its lines, byte for byte, for the rows that
// differ (stacked with marker lines, or side by side), the rows that agree,
// inputs of different lengths and the closing line; and that the output
// does not depend on how the inputs are cut into windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "capture.hpp"

extern "C" {
#include "diff.h"
}

namespace {

using scribyte_test::escaped;

struct Options {
  int width = 4;
  uint64_t offset = 0;
  bool colour = false;
  bool squeeze = true;
  bool side_by_side = false;
  size_t window_rows = 1000;  // rows a window holds
};

int append(void *ctx, const char *bytes, size_t n) {
  static_cast<std::string *>(ctx)->append(bytes, n);
  return 0;
}

// Ids by byte value, so that a test can colour bytes: 'g' is id 1.
const char *test_attr(void *, uint32_t id) {
  return id == 0 ? "\033[1;34m" : id == 1 ? "\033[0;32m" : "\033[7m";
}

std::vector<uint32_t> ids_of(const std::string &s) {
  std::vector<uint32_t> ids;
  for (char c : s) ids.push_back(c == 'g' ? 1 : c == 'r' ? 2 : 0);
  return ids;
}

struct Result {
  std::string out;
  int found;
};

Result run(const std::string &a, const std::string &b, const Options &o = {},
           bool with_ids = false) {
  Result r;
  diff_config c{};
  c.width = o.width;
  c.offset = o.offset;
  c.colour = o.colour;
  c.squeeze = o.squeeze;
  c.side_by_side = o.side_by_side;
  c.a = {"A", with_ids ? test_attr : nullptr, nullptr};
  c.b = {"B", with_ids ? test_attr : nullptr, nullptr};
  c.write = append;
  c.ctx = &r.out;
  diff d;
  diff_init(&d, &c);
  const std::vector<uint32_t> ia = ids_of(a), ib = ids_of(b);
  const size_t window = o.window_rows * size_t(o.width);
  size_t at = 0;
  for (;;) {
    const size_t na = a.size() > at ? std::min(window, a.size() - at) : 0;
    const size_t nb = b.size() > at ? std::min(window, b.size() - at) : 0;
    const bool last = at + window >= std::max(a.size(), b.size());
    EXPECT_EQ(diff_window(&d, reinterpret_cast<const unsigned char *>(a.data()) + at,
                          with_ids ? ia.data() + at : nullptr, na,
                          reinterpret_cast<const unsigned char *>(b.data()) + at,
                          with_ids ? ib.data() + at : nullptr, nb, last),
              0);
    if (last) break;
    at += window;
  }
  EXPECT_EQ(diff_finish(&d), 0);
  r.found = diff_found(&d);
  diff_free(&d);
  return r;
}

// ---- plain lines --------------------------------------------------------

struct PlainCase {
  const char *name;
  std::string a, b;
  Options options;
  std::string expected;
  int found;
};

Options side() {
  Options o;
  o.side_by_side = true;
  return o;
}
Options unsqueezed(Options o = {}) {
  o.squeeze = false;
  return o;
}
Options at(uint64_t offset) {
  Options o;
  o.offset = offset;
  return o;
}

const std::vector<PlainCase> &plain_cases() {
  static const std::vector<PlainCase> cases = {
      {"EqualInputsAreOneLine", "abcdefghij", "abcdefghij", {},
       "A and B are equal (10 bytes)\n", 0},
      {"EmptyInputsAreEqual", "", "", {}, "A and B are equal (0 bytes)\n", 0},
      {"OneByte", "abcdefgh", "abXdefgh", {},
       "0x00000000: 61 62 63 64 | abcd |\n"
       "0x00000000: 61 62 58 64 | abXd |\n"
       "                  ^^        ^\n"
       "*\n"
       "1 byte differs in 1 run, at 0x00000002\n",
       1},
      {"EqualRowsAroundAreStars", "0000111122223333", "0000111X22223333", {},
       "*\n"
       "0x00000004: 31 31 31 31 | 1111 |\n"
       "0x00000004: 31 31 31 58 | 111X |\n"
       "                     ^^      ^\n"
       "*\n"
       "1 byte differs in 1 run, at 0x00000007\n",
       1},
      // A run that goes on over a row's end is one run; two apart are two.
      {"RunsCountAcrossRows", "abcdefghijkl", "abcXYfgZijkl", {},
       "0x00000000: 61 62 63 64 | abcd |\n"
       "0x00000000: 61 62 63 58 | abcX |\n"
       "                     ^^      ^\n"
       "0x00000004: 65 66 67 68 | efgh |\n"
       "0x00000004: 59 66 67 5A | YfgZ |\n"
       "            ^^       ^^   ^  ^\n"
       "*\n"
       "3 bytes differ in 2 runs, the first at 0x00000003\n",
       1},
      {"ShortLastRowDiffers", "abcdefg", "abcdefX", {},
       "*\n"
       "0x00000004: 65 66 67    | efg  |\n"
       "0x00000004: 65 66 58    | efX  |\n"
       "                  ^^        ^\n"
       "1 byte differs in 1 run, at 0x00000006\n",
       1},
      {"SideBySide", "abcdefgh", "abcdXfgh", side(),
       "*\n"
       "0x00000004: 65 66 67 68 | efgh |  0x00000004: 58 66 67 68 | Xfgh |\n"
       "1 byte differs in 1 run, at 0x00000004\n",
       1},
      // Without squeeze an equal row is drawn once, or on both sides.
      {"UnsqueezedStacked", "abcdefgh", "abcdefgX", unsqueezed(),
       "0x00000000: 61 62 63 64 | abcd |\n"
       "0x00000004: 65 66 67 68 | efgh |\n"
       "0x00000004: 65 66 67 58 | efgX |\n"
       "                     ^^      ^\n"
       "1 byte differs in 1 run, at 0x00000007\n",
       1},
      {"UnsqueezedSideBySide", "abcdefgh", "Xbcdefgh", unsqueezed(side()),
       "0x00000000: 61 62 63 64 | abcd |  0x00000000: 58 62 63 64 | Xbcd |\n"
       "0x00000004: 65 66 67 68 | efgh |  0x00000004: 65 66 67 68 | efgh |\n"
       "1 byte differs in 1 run, at 0x00000000\n",
       1},
      {"UnsqueezedEqual", "abcde", "abcde", unsqueezed(),
       "0x00000000: 61 62 63 64 | abcd |\n"
       "0x00000004: 65          | e    |\n"
       "A and B are equal (5 bytes)\n",
       0},
      // B goes on: the row where A ends shows B's extra bytes as "+", the
      // rows past it follow their heading, squeezed as a dump is.
      {"LongerTail", "abcdef", "abcdefghijklmnopqrstuvwxyz",
       {},
       "*\n"
       "0x00000004: 65 66       | ef   |\n"
       "0x00000004: 65 66 67 68 | efgh |\n"
       "                  ++ ++     ++\n"
       "only in B:\n"
       "0x00000008: 69 6A 6B 6C | ijkl |\n"
       "0x0000000C: 6D 6E 6F 70 | mnop |\n"
       "0x00000010: 71 72 73 74 | qrst |\n"
       "0x00000014: 75 76 77 78 | uvwx |\n"
       "0x00000018: 79 7A       | yz   |\n"
       "no byte differs, but B has 20 more bytes, from 0x00000006\n",
       1},
      {"TailAtARowsEndIsSqueezedAsADump", "abcd", "abcdzzzzzzzzzzzzzz", {},
       "*\n"
       "only in B:\n"
       "0x00000004: 7A 7A 7A 7A | zzzz |\n"
       "*\n"
       "0x00000010: 7A 7A       | zz   |\n"
       "no byte differs, but B has 14 more bytes, from 0x00000004\n",
       1},
      {"ALongerByOneAfterADifference", "aXcde", "abcd", {},
       "0x00000000: 61 58 63 64 | aXcd |\n"
       "0x00000000: 61 62 63 64 | abcd |\n"
       "               ^^          ^\n"
       "only in A:\n"
       "0x00000004: 65          | e    |\n"
       "1 byte differs in 1 run, at 0x00000001; A has 1 more byte, at 0x00000004\n",
       1},
      {"EmptyAgainstSome", "", "abc", {},
       "only in B:\n"
       "0x00000000: 61 62 63    | abc  |\n"
       "no byte differs, but B has 3 more bytes, from 0x00000000\n",
       1},
      // Side by side, B's tail stays in B's column.
      {"TailSideBySide", "abcdef", "abcdefghij", side(),
       "*\n"
       "0x00000004: 65 66       | ef   |  0x00000004: 65 66 67 68 | efgh |\n"
       "only in B:\n"
       "                                  0x00000008: 69 6A       | ij   |\n"
       "no byte differs, but B has 4 more bytes, from 0x00000006\n",
       1},
      {"OffsetsAreTheInputs", "abcd", "abXd", at(0x100),
       "0x00000100: 61 62 63 64 | abcd |\n"
       "0x00000100: 61 62 58 64 | abXd |\n"
       "                  ^^        ^\n"
       "1 byte differs in 1 run, at 0x00000102\n",
       1},
      // Past 4 GiB the header's ninth digit moves the rest, markers too.
      {"NinthDigitShiftsMarkers", "abcd", "abXd", at(0x100000000),
       "0x100000000: 61 62 63 64 | abcd |\n"
       "0x100000000: 61 62 58 64 | abXd |\n"
       "                   ^^        ^\n"
       "1 byte differs in 1 run, at 0x100000002\n",
       1},
  };
  return cases;
}

class DiffPlain : public testing::TestWithParam<PlainCase> {};

TEST_P(DiffPlain, Lines) {
  const PlainCase &c = GetParam();
  const Result r = run(c.a, c.b, c.options);
  EXPECT_EQ(escaped(r.out), escaped(c.expected));
  EXPECT_EQ(r.found, c.found);
}

INSTANTIATE_TEST_SUITE_P(Diff, DiffPlain, testing::ValuesIn(plain_cases()),
                         [](const testing::TestParamInfo<PlainCase> &i) {
                           return std::string(i.param.name);
                         });

// ---- colour ------------------------------------------------------------

// A differing byte is drawn in its own string and then the mark's; a byte
// only one side has keeps its own colours; the marker line's carets are
// bold red, the blanks before them plain.
TEST(DiffColour, MarkGoesOverTheBytesOwnColours) {
  Options o;
  o.colour = true;
  // 'g' is green, 'r' reverse video, the rest the default bold blue.
  const Result r = run("gab", "grbc", o, true);
  const std::string expected =
      "\033[0;31m0x00000000:\033[0m \033[0;32m67 \033[0m\033[1;34m\033[1;4;31m61 "
      "\033[0m\033[1;34m62 \033[0m  \033[0;31m | \033[0;32mg\033[0m\033[1;34m"
      "\033[1;4;31ma\033[0m\033[1;34mb\033[0m \033[0;31m |\033[0m\n"
      "\033[0;31m0x00000000:\033[0m \033[0;32m67 \033[0m\033[7m\033[1;4;31m72 "
      "\033[0m\033[1;34m62 63 \033[0;31m| \033[0;32mg\033[0m\033[7m\033[1;4;31mr"
      "\033[0m\033[1;34mbc\033[0;31m |\033[0m\n"
      "               \033[1;31m^^    ++    ^ +\033[0m\n"
      "1 byte differs in 1 run, at 0x00000001; B has 1 more byte, at 0x00000003\n";
  EXPECT_EQ(escaped(r.out), escaped(expected));
}

TEST(DiffColour, SideBySideLinesAreResetBetween) {
  Options o;
  o.colour = true;
  o.side_by_side = true;
  o.width = 1;
  const Result r = run("a", "b", o);
  EXPECT_EQ(escaped(r.out),
            escaped("\033[0;31m0x00000000:\033[0m \033[1;34m\033[1;4;31m61 "
                    "\033[0;31m| \033[0m\033[1;34m\033[1;4;31ma\033[0;31m |\033[0m"
                    "  "
                    "\033[0;31m0x00000000:\033[0m \033[1;34m\033[1;4;31m62 "
                    "\033[0;31m| \033[0m\033[1;34m\033[1;4;31mb\033[0;31m |\033[0m\n"
                    "1 byte differs in 1 run, at 0x00000000\n"));
}

TEST(DiffColour, AnotherMark) {
  diff_config c{};
  std::string out;
  c.width = 2;
  c.colour = 1;
  c.squeeze = 1;
  c.mark = "\033[45m";
  c.a = {"A", nullptr, nullptr};
  c.b = {"B", nullptr, nullptr};
  c.write = append;
  c.ctx = &out;
  diff d;
  diff_init(&d, &c);
  ASSERT_EQ(diff_window(&d, reinterpret_cast<const unsigned char *>("x"), nullptr, 1,
                        reinterpret_cast<const unsigned char *>("y"), nullptr, 1, 1),
            0);
  ASSERT_EQ(diff_finish(&d), 0);
  diff_free(&d);
  EXPECT_NE(out.find("\033[1;34m\033[45m78 "), std::string::npos) << escaped(out);
  EXPECT_EQ(out.find("\033[1;4;31m"), std::string::npos) << escaped(out);
}

// ---- windows -----------------------------------------------------------

// However the inputs are cut into windows of whole rows, the lines are the
// same: runs, stars and the tail carry over from one window to the next.
TEST(DiffWindows, OutputDoesNotDependOnTheCut) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 200; ++trial) {
    Options o;
    o.width = 1 + int(random() % 7);
    o.side_by_side = random() % 2;
    o.squeeze = random() % 3 != 0;
    o.colour = random() % 2;
    std::string a(random() % 200, '\0');
    for (char &ch : a) ch = char('a' + random() % 3);
    std::string b = a;
    const int changes = int(random() % 6);
    for (int k = 0; k < changes && !b.empty(); ++k) b[random() % b.size()] = char('a' + random() % 4);
    if (random() % 2) b.resize(random() % 250, 'g');
    if (random() % 2) std::swap(a, b);
    o.window_rows = 100000;
    const Result whole = run(a, b, o, true);
    for (size_t rows : {1, 2, 3, 7}) {
      o.window_rows = rows;
      const Result cut = run(a, b, o, true);
      ASSERT_EQ(escaped(cut.out), escaped(whole.out))
          << "trial " << trial << ", windows of " << rows << " rows, width " << o.width;
      ASSERT_EQ(cut.found, whole.found);
    }
    ASSERT_EQ(whole.found, a != b);
  }
}

// ---- errors ------------------------------------------------------------

struct Failing {
  std::string out;
  size_t calls, calls_left;
};

int fail_after(void *ctx, const char *bytes, size_t n) {
  Failing *f = static_cast<Failing *>(ctx);
  ++f->calls;
  if (f->calls_left == 0) return EPIPE;
  --f->calls_left;
  f->out.append(bytes, n);
  return 0;
}

// Three windows (a difference, the row where A ends, B's tail) and the
// closing line; the first non-zero result.
int run_failing(Failing &f, int side_by_side, diff *d) {
  diff_config c{};
  c.width = 4;
  c.squeeze = 1;
  c.side_by_side = side_by_side;
  c.a = {"A", nullptr, nullptr};
  c.b = {"B", nullptr, nullptr};
  c.write = fail_after;
  c.ctx = &f;
  diff_init(d, &c);
  static const std::string a = "abcdefghijkl", b = "abXdefgYijklmnopqrstuvwxyz";
  const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
  const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
  int err = diff_window(d, pa, nullptr, 8, pb, nullptr, 8, 0);
  if (err == 0) err = diff_window(d, pa + 8, nullptr, 4, pb + 8, nullptr, 8, 0);
  if (err == 0) err = diff_window(d, nullptr, nullptr, 0, pb + 16, nullptr, 10, 1);
  if (err == 0) err = diff_finish(d);
  return err;
}

// A write that fails ends the diff, whichever write it was: its result is
// returned, then and from then on, and nothing more is written.
TEST(DiffErrors, AWriteErrorEndsTheOutput) {
  for (int side_by_side = 0; side_by_side < 2; ++side_by_side) {
    Failing all{"", 0, SIZE_MAX};
    diff d;
    ASSERT_EQ(run_failing(all, side_by_side, &d), 0);
    diff_free(&d);
    for (size_t calls = 0; calls < all.calls; ++calls) {
      Failing f{"", 0, calls};
      EXPECT_EQ(run_failing(f, side_by_side, &d), EPIPE) << calls;
      EXPECT_EQ(f.calls, calls + 1) << "a write after the one that failed";
      EXPECT_EQ(all.out.compare(0, f.out.size(), f.out), 0);
      EXPECT_NE(diff_finish(&d), 0);
      EXPECT_EQ(f.calls, calls + 1);
      EXPECT_TRUE(diff_found(&d));
      diff_free(&d);
    }
  }
}

}  // namespace
