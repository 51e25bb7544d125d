// SPDX-License-Identifier: MIT
// The HTML form's bytes: the block and its style sheet, the spans of each
// SGR string as written out by hand, characters escaped, squeeze, plain;
// window by window as one call; the buffer sink and its bound; and the
// strings and options it refuses before a byte is written.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_cases.hpp"
#include "html_text.hpp"

using scribyte_test::append_to_string;
using scribyte_test::DrawCase;
using scribyte_test::DrawGenerator;
using scribyte_test::difference;
using scribyte_test::draw_one;
using scribyte_test::draw_windows;

namespace {

const char kStyle[] =
    "<style>"
    "pre.scribyte{--c:initial;color:var(--scribyte-fg,#000);"
    "background:var(--scribyte-bg,#fff);padding:.5em}"
    ".scribyte-light{--scribyte-fg:#000;--scribyte-bg:#fff}"
    ".scribyte-dark{--scribyte-fg:#fff;--scribyte-bg:#000}"
    "pre.scribyte span{color:var(--c,var(--scribyte-fg,#000))}"
    "pre.scribyte .b{font-weight:bold}"
    "pre.scribyte .d{color:color-mix(in srgb,var(--c,var(--scribyte-fg,#000)) 50%,transparent)}"
    "pre.scribyte .i{font-style:italic}"
    "pre.scribyte .u{text-decoration-line:underline}"
    "pre.scribyte .s{text-decoration-line:line-through}"
    "pre.scribyte .u.s{text-decoration-line:underline line-through}"
    "pre.scribyte .u2{text-decoration-style:double}"
    "pre.scribyte .u3{text-decoration-style:wavy}"
    "pre.scribyte .u4{text-decoration-style:dotted}"
    "pre.scribyte .u5{text-decoration-style:dashed}"
    "pre.scribyte .k{animation:scribyte-blink 1s step-end infinite}"
    "@keyframes scribyte-blink{50%{color:transparent}}"
    "pre.scribyte .h{color:transparent}"
    "pre.scribyte .v{--c:var(--scribyte-bg,#fff)}"
    "pre.scribyte .w{background:var(--scribyte-fg,#000)}"
    "pre.scribyte .f0{--c:#000000}pre.scribyte .g0{background:#000000}"
    "pre.scribyte .f1{--c:#cd0000}pre.scribyte .g1{background:#cd0000}"
    "pre.scribyte .f2{--c:#00cd00}pre.scribyte .g2{background:#00cd00}"
    "pre.scribyte .f3{--c:#cdcd00}pre.scribyte .g3{background:#cdcd00}"
    "pre.scribyte .f4{--c:#0000ee}pre.scribyte .g4{background:#0000ee}"
    "pre.scribyte .f5{--c:#cd00cd}pre.scribyte .g5{background:#cd00cd}"
    "pre.scribyte .f6{--c:#00cdcd}pre.scribyte .g6{background:#00cdcd}"
    "pre.scribyte .f7{--c:#e5e5e5}pre.scribyte .g7{background:#e5e5e5}"
    "pre.scribyte .f8{--c:#7f7f7f}pre.scribyte .g8{background:#7f7f7f}"
    "pre.scribyte .f9{--c:#ff0000}pre.scribyte .g9{background:#ff0000}"
    "pre.scribyte .f10{--c:#00ff00}pre.scribyte .g10{background:#00ff00}"
    "pre.scribyte .f11{--c:#ffff00}pre.scribyte .g11{background:#ffff00}"
    "pre.scribyte .f12{--c:#5c5cff}pre.scribyte .g12{background:#5c5cff}"
    "pre.scribyte .f13{--c:#ff00ff}pre.scribyte .g13{background:#ff00ff}"
    "pre.scribyte .f14{--c:#00ffff}pre.scribyte .g14{background:#00ffff}"
    "pre.scribyte .f15{--c:#ffffff}pre.scribyte .g15{background:#ffffff}"
    "</style>";
const std::string kHead = std::string(kStyle) + "<pre class=\"scribyte\">";
const std::string kRed = "<span class=\"f1\">";

scribyte_options html_options(const DrawCase &c, unsigned flags) {
  return scribyte_options{c.width, SCRIBYTE_HTML, flags, c.offset};
}

void expect_bytes(const std::string &want, const std::string &got, const std::string &what) {
  if (want != got) ADD_FAILURE() << what << "\n" << difference(want, got);
}

// The whole block, head to tail, for no bytes; plain, the <pre> alone.
TEST(DrawHtml, EmptyDumpIsTheBlockAlone) {
  DrawCase c;
  expect_bytes(kHead + "</pre>", draw_one(html_options(c, 0), c), "colour");
  expect_bytes("<pre class=\"scribyte\"></pre>", draw_one(html_options(c, SCRIBYTE_PLAIN), c),
               "plain");
}

// A row as the lines form lays it out: the red header, column 11's blank
// outside any span, the pairs, the red frame, the characters escaped;
// a short row's missing cells outside any span.
TEST(DrawHtml, PinnedRows) {
  DrawCase c;
  c.width = 4;
  c.bytes = {'<', '&', '>', 0x00, 'a', 'b'};
  c.offset = 0xFFFFFFFC;
  expect_bytes(kHead + kRed + "0xFFFFFFFC:</span> <span class=\"b f12\">3C 26 3E 00 </span>" + kRed +
                   "| </span><span class=\"b f12\">&lt;&amp;&gt;.</span>" + kRed + " |</span>\n" +
                   kRed + "0x100000000:</span> <span class=\"b f12\">61 62 </span>     " + kRed +
                   " | </span><span class=\"b f12\">ab</span>  " + kRed + " |</span>\n</pre>",
               draw_one(html_options(c, 0), c), "default string");
  expect_bytes("<pre class=\"scribyte\">0xFFFFFFFC: 3C 26 3E 00 | &lt;&amp;&gt;. |\n"
               "0x100000000: 61 62       | ab   |\n</pre>",
               draw_one(html_options(c, SCRIBYTE_PLAIN), c), "plain");

  // Runs: one span a stretch of one look, whatever the strings' text; a
  // string in the reset look has none; one in the frame's red shares the
  // frame's span.
  DrawCase runs;
  runs.width = 3;
  runs.bytes = {'x', 'y', 'z', 'w', 'v', 'u'};
  runs.runs = {{0, "\033[7m"}, {1, "\033[0;7m"}, {2, ""}, {3, "\033[31m"}, {5, "\033[0m"}};
  expect_bytes(kHead + kRed + "0x00000000:</span> <span class=\"v w\">78 79 </span>7A " + kRed +
                   "| </span><span class=\"v w\">xy</span>z" + kRed + " |</span>\n" + kRed +
                   "0x00000003:</span> " + kRed + "77 76 </span>75 " + kRed + "| wv</span>u" +
                   kRed + " |</span>\n</pre>",
               draw_one(html_options(runs, 0), runs), "runs");
}

// Every kind of SGR parameter, as the span it gives one byte.
struct Look {
  const char *sgr;
  const char *open;  // "" for no span
};

TEST(DrawHtml, SpansOfEachRendition) {
  const Look looks[] = {
      {"", ""},
      {"\033[m", ""},
      {"\033[0m", ""},
      {"\033[39;49m", ""},
      {"\033[31;39m", ""},
      {"\033[1;22m", ""},
      {"\033[2;22m", ""},
      {"\033[4;24m", ""},
      {"\033[7;27m", ""},
      {"\033[31m\033[0m", ""},
      {"\033[1m", "<span class=\"b\">"},
      {"\033[;1m", "<span class=\"b\">"},
      {"\033[2m", "<span class=\"d\">"},
      {"\033[3m", "<span class=\"i\">"},
      {"\033[4m", "<span class=\"u\">"},
      {"\033[4:1m", "<span class=\"u\">"},
      {"\033[21m", "<span class=\"u u2\">"},
      {"\033[4:2m", "<span class=\"u u2\">"},
      {"\033[4:3m", "<span class=\"u u3\">"},
      {"\033[4:4m", "<span class=\"u u4\">"},
      {"\033[4:5m", "<span class=\"u u5\">"},
      {"\033[4:0m", ""},
      {"\033[4m\033[4:0m", ""},
      {"\033[5m", "<span class=\"k\">"},
      {"\033[7m", "<span class=\"v w\">"},
      {"\033[8m", "<span class=\"h\">"},
      {"\033[9m", "<span class=\"s\">"},
      {"\033[4;9m", "<span class=\"u s\">"},
      // The 16 basic colours; bold takes SGR 30-37 to their bright forms
      // (not 38;5;0-7 nor backgrounds), as xterm draws them.
      {"\033[30m", "<span class=\"f0\">"},
      {"\033[37m", "<span class=\"f7\">"},
      {"\033[1;32m", "<span class=\"b f10\">"},
      {"\033[32;1m", "<span class=\"b f10\">"},
      {"\033[32m\033[1m", "<span class=\"b f10\">"},
      {"\033[1;38;5;2m", "<span class=\"b f2\">"},
      {"\033[92m", "<span class=\"f10\">"},
      {"\033[1;92m", "<span class=\"b f10\">"},
      {"\033[38;5;9m", "<span class=\"f9\">"},
      {"\033[41m", "<span class=\"g1\">"},
      {"\033[1;41m", "<span class=\"b g1\">"},
      {"\033[48;5;1m", "<span class=\"g1\">"},
      {"\033[107m", "<span class=\"g15\">"},
      // 256 colours and RGB, by semicolons and by colons (the colour
      // space's id, empty or not, passed over).
      {"\033[38;5;208m", "<span style=\"--c:#ff8700\">"},
      {"\033[38:5:208m", "<span style=\"--c:#ff8700\">"},
      {"\033[38;5;16m", "<span style=\"--c:#000000\">"},
      {"\033[38;5;231m", "<span style=\"--c:#ffffff\">"},
      {"\033[38;5;232m", "<span style=\"--c:#080808\">"},
      {"\033[38;5;255m", "<span style=\"--c:#eeeeee\">"},
      {"\033[48;5;67m", "<span style=\"background:#5f87af\">"},
      {"\033[38;2;1;2;3m", "<span style=\"--c:#010203\">"},
      {"\033[38:2:1:2:3m", "<span style=\"--c:#010203\">"},
      {"\033[38:2::1:2:3m", "<span style=\"--c:#010203\">"},
      {"\033[38:2:0:1:2:3m", "<span style=\"--c:#010203\">"},
      {"\033[48;2;255;128;0m", "<span style=\"background:#ff8000\">"},
      {"\033[38;2;1;2;3;48;5;1m", "<span class=\"g1\" style=\"--c:#010203\">"},
      {"\033[38;5;2:2m", "<span class=\"f2\">"},
      // Out of range, unfinished or not drawn: nothing, and what follows
      // still counts.
      {"\033[38;5;256m", ""},
      {"\033[38;2;256;0;0m", ""},
      {"\033[38;5m", ""},
      {"\033[38m", ""},
      {"\033[38;2;1;2m", ""},
      {"\033[38;3;1m", "<span class=\"b\">"},
      {"\033[58;5;1m", ""},
      {"\033[58:2::1:2:3;1m", "<span class=\"b\">"},
      {"\033[1:5m", "<span class=\"b\">"},
      {"\033[10;20;53;6m", ""},
      {"\033[99999999999999999999m", ""},
      // Reverse: the default colours swapped by classes v and w; bold's
      // bright colour goes to the background with its colour.
      {"\033[7;31m", "<span class=\"v g1\">"},
      {"\033[7;41m", "<span class=\"f1 w\">"},
      {"\033[1;7;31m", "<span class=\"b v g9\">"},
      {"\033[7;31;42m", "<span class=\"f2 g1\">"},
      {"\033[7;38;5;208m", "<span class=\"v\" style=\"background:#ff8700\">"},
      {"\033[0;1;4;38;5;208m", "<span class=\"b u\" style=\"--c:#ff8700\">"},
      // Everything at once: the longest opener.
      {"\033[1;2;3;4:5;5;7;8;9;38;2;1;2;3;48;2;4;5;6m",
       "<span class=\"b d i u u5 k s h\" style=\"--c:#040506;background:#010203\">"},
  };
  for (const Look &look : looks) {
    DrawCase c;
    c.width = 1;
    c.bytes.push_back('A');
    c.runs = {{0, look.sgr}};
    const std::string open = look.open;
    const std::string close = open.empty() ? "" : "</span>";
    expect_bytes(kHead + kRed + "0x00000000:</span> " + open + "41 " + close + kRed + "| </span>" +
                     open + "A" + close + kRed + " |</span>\n</pre>",
                 draw_one(html_options(c, 0), c), scribyte_test::escaped(look.sgr));
  }
}

TEST(DrawHtml, SqueezeAsTheLines) {
  DrawCase c;
  c.width = 2;
  c.bytes = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
  expect_bytes("<pre class=\"scribyte\">0x00000000: 61 61 | aa |\n*\n0x00000006: 61 61 | aa |\n</pre>",
               draw_one(html_options(c, SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE), c), "plain");
  expect_bytes(kHead + kRed + "0x00000000:</span> <span class=\"b f12\">61 61 </span>" + kRed +
                   "| </span><span class=\"b f12\">aa</span>" + kRed + " |</span>\n*\n" + kRed +
                   "0x00000006:</span> <span class=\"b f12\">61 61 </span>" + kRed +
                   "| </span><span class=\"b f12\">aa</span>" + kRed + " |</span>\n</pre>",
               draw_one(html_options(c, SCRIBYTE_SQUEEZE), c), "colour");
}

const unsigned kFlags[] = {0, SCRIBYTE_PLAIN, SCRIBYTE_SQUEEZE, SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE};

// Any cut into windows draws the one call's bytes: the head with the
// first window (an empty one too), the tail with the last.
TEST(DrawHtml, WindowsMatchOneCall) {
  DrawGenerator gen(2412);
  for (int round = 0; round < 400; ++round) {
    const int width = 1 + static_cast<int>(gen.below(round % 10 == 0 ? 300 : 24));
    DrawCase c = gen.make(width, gen.below(14) * static_cast<size_t>(width) +
                                     gen.below(static_cast<uint32_t>(width)),
                          gen.below(3) != 0);
    std::vector<size_t> cuts = gen.cuts(c);
    if (round % 5 == 0) cuts.insert(cuts.begin(), 0);
    for (unsigned flags : kFlags) {
      const scribyte_options o = html_options(c, flags);
      int one_result = -1, windows_result = -1;
      const std::string one = draw_one(o, c, &one_result);
      const std::string windows = draw_windows(o, c, cuts, &windows_result);
      EXPECT_EQ(one_result, 0);
      EXPECT_EQ(windows_result, 0);
      expect_bytes(one, windows, c.describe());
    }
    if (HasFailure()) return;
  }
}

// The rows are the lines form's: the plain block holds the plain lines,
// escaped, between its tags; in colour, the same text once the tags go.
TEST(DrawHtml, TextIsTheLinesText) {
  DrawGenerator gen(24);
  for (int round = 0; round < 300; ++round) {
    const int width = 1 + static_cast<int>(gen.below(40));
    DrawCase c = gen.make(width, gen.below(400), gen.below(2) == 0);
    if (round % 3 == 0) {
      for (size_t i = 0; i < c.bytes.size(); i += 3) c.bytes[i] = "<>&"[i % 3];
    }
    if (round % 7 == 0) c.offset = 0xFFFFFFFFull - gen.below(300);
    for (unsigned flags : {0u, unsigned{SCRIBYTE_SQUEEZE}}) {
      const std::string plain_lines =
          draw_one(scribyte_options{c.width, SCRIBYTE_LINES, flags | SCRIBYTE_PLAIN, c.offset}, c);
      const std::string colour = draw_one(html_options(c, flags), c);
      const std::string plain = draw_one(html_options(c, flags | SCRIBYTE_PLAIN), c);
      ASSERT_EQ(colour.compare(0, kHead.size(), kHead), 0);
      EXPECT_EQ(scribyte_test::html_text(colour.substr(sizeof kStyle - 1)), plain_lines) << c.describe();
      EXPECT_EQ(scribyte_test::html_text(plain), plain_lines) << c.describe();
      EXPECT_EQ(plain.find("<span"), std::string::npos);
    }
    if (HasFailure()) return;
  }
}

// Into a buffer: the bound holds every call; too small a buffer gives
// ENOBUFS, the output's start and the size needed, touching nothing past.
TEST(DrawHtml, BufferAndBound) {
  DrawGenerator gen(5);
  for (int round = 0; round < 60; ++round) {
    DrawCase c = gen.make(1 + static_cast<int>(gen.below(40)), gen.below(600), gen.below(2) == 0);
    if (round % 4 == 0) {
      // Every byte a reference, in strings of the longest opener.
      c.bytes.assign(c.bytes.size(), '&');
      c.runs.clear();
      for (size_t i = 0; i < c.bytes.size(); ++i)
        c.runs.push_back({i, i % 2 ? "\033[1;2;3;4:5;5;7;8;9;38;2;1;2;3;48;2;4;5;6m"
                                   : "\033[7;38;5;208;48;5;100m"});
    }
    for (unsigned flags : kFlags) {
      const scribyte_options o = html_options(c, flags);
      const std::string want = draw_one(o, c);
      EXPECT_GE(scribyte_bound(&o, c.bytes.size(), c.runs.data(), c.runs.size()), want.size())
          << c.describe();
      std::vector<char> exact(want.size());
      scribyte_sink fits = scribyte_to_buffer(exact.data(), exact.size());
      EXPECT_EQ(scribyte_draw(&o, c.bytes.data(), c.bytes.size(), c.runs.data(), c.runs.size(),
                              &fits),
                0);
      EXPECT_EQ(fits.written, want.size());
      EXPECT_TRUE(std::string(exact.data(), exact.size()) == want);
      for (size_t capacity : {size_t{0}, size_t{1}, want.size() / 2, want.size() - 1}) {
        std::vector<char> buffer(capacity + 64, '#');
        scribyte_sink into = scribyte_to_buffer(capacity ? buffer.data() : nullptr, capacity);
        EXPECT_EQ(scribyte_draw(&o, c.bytes.data(), c.bytes.size(), c.runs.data(),
                                c.runs.size(), &into),
                  ENOBUFS);
        EXPECT_EQ(into.written, want.size());
        EXPECT_TRUE(std::string(buffer.data(), capacity) == want.substr(0, capacity));
        EXPECT_EQ(std::string(buffer.data() + capacity, 64), std::string(64, '#'));
      }
    }
    if (HasFailure()) return;
  }
}

// Refused as the lines form refuses: any string but SGR sequences, an
// unknown flag; EINVAL before a byte, in one call and in a window.
TEST(DrawHtml, RefusedBeforeAnythingIsWritten) {
  struct Refused {
    const char *name;
    unsigned flags;
    std::vector<scribyte_run> runs;
  };
  const Refused cases[] = {
      {"text", 0, {{0, "\033[7m"}, {60, "x"}}},
      {"text, plain", SCRIBYTE_PLAIN, {{1, "red"}}},
      {"markup", 0, {{1, "<b>"}}},
      {"text behind SGR", 0, {{1, "\033[1;34m<"}}},
      {"unfinished SGR", 0, {{1, "\033[1;34"}}},
      {"cursor move", SCRIBYTE_SQUEEZE, {{1, "\033[3C"}}},
      {"private CSI", 0, {{1, "\033[?25l"}}},
      {"null string", 0, {{1, nullptr}}},
      {"decreasing offsets", 0, {{5, "\033[7m"}, {4, ""}}},
      {"unknown flag", 4, {}},
  };
  const std::vector<unsigned char> bytes(64, '<');
  for (const Refused &r : cases) {
    SCOPED_TRACE(r.name);
    const scribyte_options o{16, SCRIBYTE_HTML, r.flags, 0};
    std::string out;
    scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
    EXPECT_EQ(scribyte_draw(&o, bytes.data(), bytes.size(), r.runs.data(), r.runs.size(), &sink),
              EINVAL);
    EXPECT_EQ(sink.written, 0u);
    EXPECT_EQ(out, "");
    EXPECT_EQ(scribyte_bound(&o, bytes.size(), r.runs.data(), r.runs.size()) == 0, r.flags == 4);
    if (scribyte_state_size(&o) == 0) continue;
    std::vector<max_align_t> state(scribyte_state_size(&o) / sizeof(max_align_t) + 1);
    ASSERT_EQ(scribyte_begin(state.data(), state.size() * sizeof(max_align_t), &o), 0);
    EXPECT_EQ(scribyte_window(state.data(), bytes.data(), bytes.size(), r.runs.data(),
                              r.runs.size(), 1, &sink),
              EINVAL);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
