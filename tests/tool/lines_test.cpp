// SPDX-License-Identifier: MIT
// The tool's lines against its own cursor moves: fed to a terminal
// emulator (libvterm, with ONLCR as a tty delivers lines), the lines of
// `--color=always -v` show, cell for cell in text and rendition, what the
// moves of `--raw` show for the same input and colours; without colour
// the same text and not one escape byte. Inputs long enough to take
// several windows, with runs going on across them, and from a pipe that
// cuts them elsewhere.
#include <gtest/gtest.h>
#include <vterm.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "capture.hpp"
#include "fixture_files.hpp"
#include "run_tool.hpp"
#include "terminal.hpp"

namespace {

using scribyte_test::escaped;
using scribyte_test::Files;
using scribyte_test::Result;
using Screen = scribyte_test::Terminal;

const auto *const kFiles = ::testing::AddGlobalTestEnvironment(new Files);

std::string colour_text(const VTermColor &c) {
  std::ostringstream s;
  if (VTERM_COLOR_IS_DEFAULT_FG(&c)) return "default-fg";
  if (VTERM_COLOR_IS_DEFAULT_BG(&c)) return "default-bg";
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    s << "index " << int(c.indexed.idx);
  } else {
    s << "rgb " << int(c.rgb.red) << "," << int(c.rgb.green) << "," << int(c.rgb.blue);
  }
  return s.str();
}

// Everything a person can see of a cell.
std::string cell_text(const VTermScreenCell &x) {
  std::ostringstream s;
  s << "'" << (x.chars[0] == 0 ? ' ' : static_cast<char>(x.chars[0])) << "' bold "
    << x.attrs.bold << " underline " << x.attrs.underline << " italic " << x.attrs.italic
    << " blink " << x.attrs.blink << " reverse " << x.attrs.reverse << " strike "
    << x.attrs.strike << " fg " << colour_text(x.fg) << " bg " << colour_text(x.bg);
  return s.str();
}

// The first cell in which the two screens differ, or "".
std::string first_difference(const Screen &a, const Screen &b) {
  for (int r = 0; r < a.rows(); ++r) {
    for (int c = 0; c < a.cols(); ++c) {
      const std::string x = cell_text(a.cell(r, c)), y = cell_text(b.cell(r, c));
      if (x != y) {
        std::ostringstream s;
        s << "row " << r << " column " << c << ": moves " << x << ", lines " << y
          << "\nmoves row: " << a.row(r) << "\nlines row: " << b.row(r);
        return s.str();
      }
    }
  }
  return "";
}

// libvterm 0.1.4 fails on one write of megabytes: the bytes go in pieces,
// cut anywhere, as a tty would deliver them.
void feed(Screen &screen, const std::string &bytes) {
  constexpr size_t piece = 1 << 16;
  for (size_t at = 0; at < bytes.size(); at += piece) screen.feed(bytes.substr(at, piece));
}

Result run(std::vector<std::string> args, const std::string &input = "") {
  scribyte_test::Run r;
  r.args = std::move(args);
  r.input = input;
  r.env = {"NO_COLOR=", "TERM=xterm"};
  return scribyte_test::run_tool(r);
}

// Bytes of every class in no order, for a change at most bytes.
std::string scrambled(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char &c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return s;
}

std::string all_bytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

struct Case {
  const char *name;
  std::string bytes;
  int width;
  std::vector<std::string> options;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const std::string kSample("GET /index.html HTTP/1.1\r\n\0\x01\x7f\x80\xff~ okay", 37);

const Case kCases[] = {
    {"sample", kSample, 16, {}},
    {"every_byte_value_in_classes", all_bytes(), 16, {"--classes"}},
    {"width_1_marked", "abcdef", 1, {"--mark", "2:4"}},
    {"width_3_mark_across_rows", "abcdefghijk", 3, {"--mark", "2:7=1;4"}},
    {"width_64_marks_of_every_kind", std::string(200, 'x') + "tail", 64,
     {"--mark", "60:70=32", "--mark", "70:128=4", "--mark", "128:129=1;38;5;208;48;2;10;20;30",
      "--mark", "150:160=", "--mark", "170:180=0", "--mark", "190:195=0;31"}},
    {"adjacent_marks_from_0", "marked from the start", 8, {"--mark", "0:3=0;32;7", "--mark", "3:9"}},
    {"a_mark_on_a_row_start", "abcdefghijkl", 4, {"--mark", "4:8=4"}},
    {"overlapping_finds_over_classes_and_a_mark", "xaaaay aa GET / okay aaa", 8,
     {"--classes", "--find", "aa=4", "--find", "GET", "--mark", "2:12=1"}},
    {"classes_width_17", scrambled(3001), 17, {"--classes"}},
    {"classes_width_8", scrambled(3001), 8, {"--classes"}},
    // Several of the tool's windows (64 KiB), runs going on across them.
    {"classes_over_several_windows", scrambled(70000), 32, {"--classes"}},
    {"a_mark_across_a_window", std::string(70000, 'm'), 32, {"--mark", "65000:66000=7"}},
    {"a_find_across_a_window", std::string(65530, '.') + "NEEDLE" + std::string(100, '.'), 32,
     {"--find", "NEEDLE=1;32", "--classes"}},
};

class LinesForm : public ::testing::TestWithParam<Case> {};

TEST_P(LinesForm, ShowsWhatTheMovesShow) {
  const Case &c = GetParam();
  const std::string path = Files::write(std::string(c.name) + ".bin", c.bytes);
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-w", std::to_string(c.width), path});
  std::vector<std::string> raw_args = args, line_args = args, plain_args = args;
  raw_args.insert(raw_args.begin(), "--raw");
  line_args.insert(line_args.begin(), {"--color=always", "-v"});
  plain_args.insert(plain_args.begin(), {"--color=never", "-v"});

  const Result raw = run(raw_args), lines = run(line_args), plain = run(plain_args);
  ASSERT_EQ(raw.status, 0) << raw.err;
  ASSERT_EQ(lines.status, 0) << lines.err;
  ASSERT_EQ(plain.status, 0) << plain.err;

  const size_t n = c.bytes.size(), w = static_cast<size_t>(c.width);
  const int rows = static_cast<int>((n + w - 1) / w) + 2;
  const int cols = 4 * c.width + 16 + 4;
  Screen moves(rows, cols), shown(rows, cols), text(rows, cols);
  feed(moves, raw.out);
  feed(shown, lines.out);
  EXPECT_EQ(first_difference(moves, shown), "") << escaped(lines.out.substr(0, 2000));

  EXPECT_EQ(plain.out.find('\033'), std::string::npos) << escaped(plain.out.substr(0, 2000));
  feed(text, plain.out);
  for (int r = 0; r < rows; ++r) ASSERT_EQ(text.row(r), moves.row(r)) << "row " << r;
  size_t feeds = 0;
  for (char ch : plain.out) feeds += ch == '\n';
  EXPECT_EQ(feeds, static_cast<size_t>(rows - 2));

  // From a pipe, which cuts the input into other windows: the same lines.
  std::vector<std::string> from_pipe = line_args;
  from_pipe.pop_back();
  EXPECT_TRUE(run(from_pipe, c.bytes).out == lines.out) << "from a pipe";
}

INSTANTIATE_TEST_SUITE_P(Tool, LinesForm, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Offsets are those of the input, past 4 GiB with a ninth digit, in a
// file larger than a 32-bit off_t counts (sparse).
TEST(LinesOffsets, PastFourGibibytesTakeANinthDigit) {
  const std::string path = Files::path("past4g.bin");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const off_t end = static_cast<off_t>(0x100000002LL);
  ASSERT_EQ(ftruncate(fd, end), 0);
  ASSERT_EQ(pwrite(fd, "0123456789abcdefXY", 18, end - 18), 18);
  close(fd);
  const Result r = run({"-s", "0xFFFFFFF0", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "0xFFFFFFF0: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 | 0123456789abcdef |\n"
            "0x100000000: 58 59                                           | XY               |\n");
  unlink(path.c_str());
}

}  // namespace
