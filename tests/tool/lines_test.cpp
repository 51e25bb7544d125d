// The line writer's contract: what its lines show on a terminal is, cell
// for cell, what the library's own bytes show. Both are fed to libvterm
// (with ONLCR, as a tty delivers them) and the screens compared: every
// cell's text and rendition. And the lines do not depend on how the input
// is cut into windows.
#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture.hpp"
#include "terminal.hpp"
#include "scribyte.h"

extern "C" {
#include "change_call.h"
#include "draw.h"
#include "lines.h"
#include "out.h"
}

namespace {

using scribyte_test::capture_stdout;
using scribyte_test::escaped;

using Screen = scribyte_test::Terminal;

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
    << " blink " << x.attrs.blink << " reverse " << x.attrs.reverse << " strike " << x.attrs.strike << " fg " << colour_text(x.fg)
    << " bg " << colour_text(x.bg);
  return s.str();
}

// The first cell in which the two screens differ, or "".
std::string first_difference(const Screen &a, const Screen &b) {
  for (int r = 0; r < a.rows(); ++r) {
    for (int c = 0; c < a.cols(); ++c) {
      const std::string x = cell_text(a.cell(r, c)), y = cell_text(b.cell(r, c));
      if (x != y) {
        std::ostringstream s;
        s << "row " << r << " column " << c << ": library " << x << ", lines " << y
          << "\nlibrary row: " << a.row(r) << "\nlines row:   " << b.row(r);
        return s.str();
      }
    }
  }
  return "";
}

struct Pair {
  const char *attr;
  int next;
};

struct Dump {
  const char *name;
  std::string bytes;
  int width;
  int mark;
  std::vector<Pair> pairs;  // the last one's offset is never met
};

void PrintTo(const Dump &d, std::ostream *os) { *os << d.name; }

std::string library_bytes(const Dump &d) {
  std::vector<change_pair> pairs;
  for (const Pair &p : d.pairs) pairs.push_back({p.attr, p.next});
  return capture_stdout([&] {
    if (change_call(d.bytes.data(), static_cast<int>(d.bytes.size()), d.width, d.mark,
                    pairs.data(), pairs.size()) != 0)
      std::abort();
  });
}

// The attribute string of every byte, as the library takes the changes.
std::vector<const char *> attributes(const Dump &d) {
  std::vector<const char *> per_byte;
  const char *attr = SCRIBYTE_DEFAULT_ATTR;
  int pending = d.mark;
  size_t next = 0;
  for (int i = 0; i < static_cast<int>(d.bytes.size()); ++i) {
    if (i == pending && next < d.pairs.size()) {
      attr = d.pairs[next].attr;
      pending = d.pairs[next].next;
      ++next;
    }
    per_byte.push_back(attr);
  }
  return per_byte;
}

struct AttrTable {
  std::vector<const char *> strings{SCRIBYTE_DEFAULT_ATTR};
  std::map<std::string, uint32_t> ids{{SCRIBYTE_DEFAULT_ATTR, 0}};
  uint32_t id(const char *s) {
    auto it = ids.find(s);
    if (it != ids.end()) return it->second;
    strings.push_back(s);
    return ids[s] = static_cast<uint32_t>(strings.size() - 1);
  }
  static const char *attr_of(void *ctx, uint32_t id) {
    return static_cast<AttrTable *>(ctx)->strings[id];
  }
};

void collect(void *ctx, const char *bytes, size_t n) {
  static_cast<std::string *>(ctx)->append(bytes, n);
}

// An output that appends what it is given to *got.
void collect_into(out *o, std::string *got) {
  out_init(o, -1, 1 << 16);
  o->sink = collect;
  o->ctx = got;
}

// The tool's lines for the dump, drawn in windows of `window_rows` rows
// (0: one window), or cut at the byte offsets in `cuts`.
std::string tool_lines(const Dump &d, enum lines_mode mode, size_t window_rows,
                       std::vector<size_t> cuts = {}, bool grid_only = false) {
  std::string got;
  out o;
  collect_into(&o, &got);
  lines *lw = lines_new(&o, mode);
  lines_grid_only(lw, grid_only);
  AttrTable table;
  std::vector<uint32_t> ids;
  for (const char *a : attributes(d)) ids.push_back(table.id(a));
  draw dr;
  draw_init(&dr, lw, &o, AttrTable::attr_of, &table, d.width, 0);
  const size_t n = d.bytes.size(), w = static_cast<size_t>(d.width);
  if (cuts.empty()) {
    const size_t step = window_rows == 0 ? n : window_rows * w;
    for (size_t at = step; at < n; at += step) cuts.push_back(at);
  }
  cuts.push_back(n);
  size_t from = 0;
  const auto *data = reinterpret_cast<const unsigned char *>(d.bytes.data());
  for (size_t to : cuts) {
    EXPECT_EQ(draw_window(&dr, data + from, ids.data() + from, 0, to - from, from, to == n), 0);
    from = to;
  }
  draw_free(&dr);
  lines_free(lw);
  out_flush(&o);
  out_free(&o);
  return got;
}

std::string text_of(const std::string &literal) { return literal; }

std::string all_bytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

const char kReverse[] = "\033[7m";
const char kGreen[] = "\033[0;32m";
const char kUnder[] = "\033[4m";
const char kMarked[] = "\033[0;32m\033[7m";
const char kBright[] = "\033[1;38;5;208;48;2;10;20;30m";
const char kEmpty[] = "";

using Palette = std::array<const char *, 5>;

// The tool's class colours: strings of 7 bytes that start from scratch.
constexpr Palette kClassColours = {"\033[0;90m", "\033[0;32m", "\033[0;36m", "\033[0;35m",
                                   "\033[0;33m"};

// Class colours over the bytes, as --classes makes them, in the tool's
// colours or in five strings of another length.
Dump classes_dump(const char *name, std::string bytes, int width,
                  const Palette &classes = kClassColours) {
  Dump d{name, std::move(bytes), width, 0, {}};
  auto cls = [](unsigned char b) {
    if (b == 0) return 0;
    if (b == ' ' || (b >= '\t' && b <= '\r')) return 2;
    if (b > ' ' && b < 0x7F) return 1;
    if (b < 0x80) return 3;
    return 4;
  };
  int current = -1;
  for (size_t i = 0; i < d.bytes.size(); ++i) {
    const int c = cls(static_cast<unsigned char>(d.bytes[i]));
    if (c == current) continue;
    if (!d.pairs.empty()) d.pairs.back().next = static_cast<int>(i);
    d.pairs.push_back({classes[c], -1});
    current = c;
  }
  return d;
}

Dump classes_dump() {
  return classes_dump(
      "classes", std::string("GET / HTTP/1.1\r\n\0\x01\x02\x7f\x80\xff~ ok\t", 27), 16);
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

const Dump kDumps[] = {
    {"width_16_short_last_row", std::string("GET /index.html HTTP/1.1\r\n\0\x01\x7f\x80\xff~ okay", 37),
     16, SCRIBYTE_NO_MARK, {}},
    {"width_16_full_rows", text_of("0123456789abcdefGHIJKLMNOPQRSTUV"), 16, SCRIBYTE_NO_MARK, {}},
    {"every_byte_value", all_bytes(), 16, SCRIBYTE_NO_MARK, {}},
    {"width_1", text_of("Hi!\x7f~"), 1, SCRIBYTE_NO_MARK, {}},
    {"width_1_marked", text_of("abcdef"), 1, 2, {{kReverse, 4}, {SCRIBYTE_DEFAULT_ATTR, -1}}},
    {"width_3_run_across_rows", text_of("abcdefghijk"), 3, 2,
     {{kReverse, 7}, {SCRIBYTE_DEFAULT_ATTR, -1}}},
    {"width_64", std::string(200, 'x') + "tail", 64, 60,
     {{kGreen, 70}, {kUnder, 128}, {kBright, 129}, {SCRIBYTE_DEFAULT_ATTR, -1}}},
    {"mark_from_0", text_of("marked from the start"), 8, 0, {{kMarked, 3}, {kGreen, -1}}},
    {"change_on_a_row_start", text_of("abcdefghijkl"), 4, 4,
     {{kUnder, 8}, {SCRIBYTE_DEFAULT_ATTR, -1}}},
    {"empty_attribute_string", text_of("empty attribute strings here"), 8, 1,
     {{kEmpty, 4}, {kUnder, 10}, {kEmpty, 20}, {SCRIBYTE_DEFAULT_ATTR, -1}}},
    {"empty_attribute_on_first_row_only", text_of("abc"), 4, 0, {{kEmpty, -1}}},
    {"pair_not_past_its_byte", text_of("the rest stays bold"), 5, 3, {{"\033[1m", 2}}},
    {"change_every_byte", text_of("abcdefghijklmnopqrstuvwxyz0123456789"), 16, 0,
     {{kGreen, 1}, {kReverse, 2}, {kGreen, 3}, {kReverse, 4}, {kGreen, 5},
      {kReverse, 6}, {kGreen, 7}, {kReverse, 8}, {kGreen, 9}, {kReverse, 10},
      {kGreen, 11}, {kReverse, 12}, {kGreen, 13}, {kReverse, 14}, {kGreen, 15},
      {kReverse, 16}, {kGreen, 17}, {kReverse, 18}, {kUnder, 30}, {kEmpty, -1}}},
    {"the_frame_colour_as_an_attribute", text_of("red as the frame, and more"), 8, 0,
     {{"\033[0;31m", 12}, {SCRIBYTE_DEFAULT_ATTR, -1}}},
    classes_dump(),
    // An attribute string as long as the others that is no SGR sequence:
    // a move, then a reset.
    {"a_move_among_attributes", text_of("abcdefghijklmnopqrst"), 16, 0,
     {{kGreen, 1}, {"\033[1C\033[m", 2}, {kGreen, -1}}},
    // More changes than one call takes (4096 pairs), so that the rows are
    // drawn by several calls; and rows of other widths, the last one short.
    classes_dump("classes_over_several_calls", scrambled(20000), 16),
    classes_dump("classes_width_8", scrambled(3001), 8),
    // Rows of one class between rows of many, each kind read its own way.
    classes_dump("classes_rows_of_one_class",
                 scrambled(40) + std::string(48, '\0') + scrambled(32) + std::string(40, 'x'), 16),
    classes_dump("classes_width_1", scrambled(50), 1),
    classes_dump("classes_width_64", scrambled(1000), 64),
    // Strings of one length read as a row's free bytes: the longest of
    // one word, the shortest and the longest of two, and some that do not
    // start from scratch, so that a reset goes in front of them.
    classes_dump("classes_of_8_bytes", scrambled(600), 16,
                 {"\033[0;1;7m", "\033[0;4;7m", "\033[0;1;4m", "\033[0;2;7m", "\033[0;9;7m"}),
    classes_dump("classes_of_9_bytes", scrambled(600), 16,
                 {"\033[0;1;37m", "\033[0;4;37m", "\033[0;1;34m", "\033[0;2;37m",
                  "\033[0;9;37m"}),
    classes_dump("classes_of_16_bytes", scrambled(600), 8,
                 {"\033[38;5;208;1;4m", "\033[48;5;100;1;4m", "\033[38;5;100;1;7m",
                  "\033[48;5;208;1;7m", "\033[38;5;111;2;4m"}),
    classes_dump("classes_needing_resets", scrambled(600), 16,
                 {"\033[32m", "\033[35m", "\033[36m", "\033[1;m", "\033[;4m"}),
};

class LineWriter : public ::testing::TestWithParam<Dump> {};

TEST_P(LineWriter, LinesShowWhatTheLibrarysBytesShow) {
  const Dump &d = GetParam();
  const int rows = static_cast<int>((d.bytes.size() + d.width - 1) / d.width) + 2;
  const int cols = 4 * d.width + 16 + 4;
  const std::string raw = library_bytes(d);
  Screen library(rows, cols);
  library.feed(raw);
  // Every way of reading rows, and the cell grid alone.
  for (bool grid_only : {false, true}) {
    const std::string lines = tool_lines(d, LINES_COLOUR, 0, {}, grid_only);
    Screen tool(rows, cols);
    tool.feed(lines);
    EXPECT_EQ(first_difference(library, tool), "")
        << (grid_only ? "cell grid: " : "") << escaped(lines);
  }

  // Without colour: the same text, and not one escape byte.
  const std::string plain = tool_lines(d, LINES_PLAIN, 0);
  EXPECT_EQ(plain.find('\033'), std::string::npos) << escaped(plain);
  Screen text(rows, cols);
  text.feed(plain);
  for (int r = 0; r < rows; ++r) EXPECT_EQ(text.row(r), library.row(r)) << "row " << r;
  // One line a row, each ended by a line feed.
  size_t feeds = 0;
  for (char c : plain) feeds += c == '\n';
  EXPECT_EQ(feeds, static_cast<size_t>(rows - 2));
  EXPECT_EQ(plain.back(), '\n');
}

TEST_P(LineWriter, WindowsGiveTheSameLines) {
  const Dump &d = GetParam();
  const size_t w = static_cast<size_t>(d.width);
  for (lines_mode mode : {LINES_COLOUR, LINES_PLAIN}) {
    const std::string whole = tool_lines(d, mode, 0);
    EXPECT_EQ(tool_lines(d, mode, 1), whole) << "windows of one row";
    EXPECT_EQ(tool_lines(d, mode, 3), whole) << "windows of three rows";
    // Windows that end inside runs: after every row where the attribute
    // goes on into the next row.
    const auto attrs = attributes(d);
    std::vector<size_t> cuts;
    for (size_t at = w; at < d.bytes.size(); at += w)
      if (std::strcmp(attrs[at - 1], attrs[at]) == 0 &&
          std::strcmp(attrs[at], SCRIBYTE_DEFAULT_ATTR) != 0)
        cuts.push_back(at);
    if (!cuts.empty()) {
      EXPECT_EQ(tool_lines(d, mode, 0, cuts), whole) << "cut inside runs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dumps, LineWriter, ::testing::ValuesIn(kDumps),
                         [](const auto &info) { return std::string(info.param.name); });

// The faster ways of reading a row (templates, the byte-by-byte reading of
// a row laid out as the library draws one) write what the cell grid
// writes, on random dumps: widths around the row shapes, change lists
// that start and end runs anywhere, with strings of one length and of
// several, empty, longer than 16 bytes, of two sequences, the frame's own,
// and one that is a move.
TEST(LineWriterWays, EveryWayWritesTheLineTheCellGridWrites) {
  const char *const palette[] = {
      "\033[0;32m", "\033[0;90m", "\033[0;36m", SCRIBYTE_DEFAULT_ATTR, "\033[7m", "",
      "\033[0;31m", kBright, "\033[1C\033[m", kMarked, "\033[m", "\033[0m"};
  const int widths[] = {1, 2, 3, 7, 8, 15, 16, 17, 31, 64, 65, 100};
  uint32_t x = 2463534242u;
  auto next = [&x](uint32_t n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % n;
  };
  for (int round = 0; round < 300; ++round) {
    const int width = widths[next(sizeof widths / sizeof *widths)];
    Dump d{"random", scrambled(1 + next(1500)), width, SCRIBYTE_NO_MARK, {}};
    // A few strings per dump, so that runs repeat; changes at every byte,
    // every few bytes or seldom.
    const char *chosen[3];
    for (auto &c : chosen) c = palette[next(sizeof palette / sizeof *palette)];
    const uint32_t gap = 1 + next(round % 3 == 0 ? 2 : round % 3 == 1 ? 8 : 200);
    for (uint32_t at = next(gap); at < d.bytes.size(); at += 1 + next(gap)) {
      if (d.pairs.empty())
        d.mark = static_cast<int>(at);
      else
        d.pairs.back().next = static_cast<int>(at);
      d.pairs.push_back({chosen[next(3)], -1});
    }
    if (d.pairs.empty()) d.pairs.push_back({SCRIBYTE_DEFAULT_ATTR, -1});
    for (lines_mode mode : {LINES_COLOUR, LINES_PLAIN}) {
      const std::string grid = tool_lines(d, mode, 0, {}, true);
      ASSERT_EQ(escaped(tool_lines(d, mode, 0)), escaped(grid))
          << "round " << round << ", width " << width << ", " << d.bytes.size() << " bytes";
    }
  }
}

// A row wider than anything guessed, and rows that arrive in writes of
// every size: the lines are the same.
TEST(LineWriterStream, WritesCutAnywhereGiveTheSameLines) {
  const Dump d = classes_dump();
  std::vector<change_pair> pairs;
  for (const Pair &p : d.pairs) pairs.push_back({p.attr, p.next});
  const std::string raw = library_bytes(d);
  const std::string whole = tool_lines(d, LINES_COLOUR, 0);
  for (size_t piece : {1, 2, 7, 64, 4096}) {
    std::string got;
    out o;
    collect_into(&o, &got);
    lines *lw = lines_new(&o, LINES_COLOUR);
    FILE *stream = lines_stream(lw);
    setvbuf(stream, nullptr, _IONBF, 0);  // every fwrite reaches the writer as it is
    lines_begin(lw, 0, d.width);
    for (size_t at = 0; at < raw.size(); at += piece)
      fwrite(raw.data() + at, 1, std::min(piece, raw.size() - at), stream);
    lines_end(lw);
    lines_free(lw);
    out_flush(&o);
    out_free(&o);
    EXPECT_EQ(escaped(got), escaped(whole)) << "pieces of " << piece;
  }
}

// Offsets are those of the input, past 4 GiB with more digits.
TEST(LineWriterStream, OffsetsCountInTheWholeInput) {
  std::string got;
  out o;
  collect_into(&o, &got);
  lines *lw = lines_new(&o, LINES_PLAIN);
  const char bytes[] = "0123456789abcdefXY";
  lines_begin(lw, 0xFFFFFFF0u, 16);
  FILE *saved = stdout;
  stdout = lines_stream(lw);
  scribyte(bytes, 18, 16, SCRIBYTE_NO_MARK);
  stdout = saved;
  lines_end(lw);
  lines_free(lw);
  out_flush(&o);
  out_free(&o);
  EXPECT_EQ(got,
            "0xFFFFFFF0: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 | 0123456789abcdef |\n"
            "0x100000000: 58 59                                           | XY               |\n");
}

}  // namespace
