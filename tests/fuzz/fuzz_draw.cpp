// SPDX-License-Identifier: MIT
// Fuzzes the draw library against its models.
//
// The input is decoded into one dump: the bytes, the width, the first
// offset, the lines' flags, runs whose strings come from the input (most
// of them made of SGR sequences, some not) and cuts into windows. Then:
//   - the lines form, in colour and plain, squeezed or not, equals the
//     plain lines model byte for byte (or, with a string that is not SGR,
//     is refused with EINVAL before one byte is written);
//   - the moves form equals scribyte() given the same runs as its list;
//   - drawn window by window, each form equals its one call;
//   - the HTML form takes and refuses what the lines form does, and
//     its scribyte_bound() holds it;
//   - drawn from a table of the runs' strings by the bytes' values, each
//     form equals its windows with a run at every byte;
//   - with libvterm (SCRIBYTE_FUZZ_SCREEN), the screen of the coloured
//     lines equals the screen of the moves in every cell (for strings
//     without extended colours, whose arguments it seldom makes whole).
// The bytes and every string are heap blocks of exactly their size, so
// that a sanitized build stops at a read past them.
//
// Input layout (a field past the end of the input reads as zeros):
//   u8 width mode, u16 width value
//   u16 size
//   u8 offset mode, u64 offset value
//   u8 run count (taken modulo 25)
//   per run:  u8 offset step, u8 string mode, then for a string of the
//             input u8 length and that many bytes (and, for a long one,
//             u8 repetitions)
//   u8 cut count (modulo 9), per cut u8 rows on
//   rest:     the dump's bytes, repeated to fill its size
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "draw_cases.hpp"
#include "fuzz_input.hpp"
#ifdef SCRIBYTE_FUZZ_SCREEN
#include "terminal.hpp"
#endif

namespace {

using scribyte_test::DrawCase;

using scribyte_fuzz::Reader;

// Strings as heap blocks of exactly their size, freed together.
struct Owned {
  std::vector<char *> blocks;
  const char *keep(const std::string &s) {
    blocks.push_back(scribyte_fuzz::exact_copy(s));
    return blocks.back();
  }
  ~Owned() {
    for (char *p : blocks) std::free(p);
  }
};

// An SGR string built from the input's bytes: sequences of digits, ';'
// and ':' (first parameters of 0 or empty among them).
std::string sgr_from(const std::string &raw) {
  static const char kParam[] = "0123456789;:0;";
  std::string s;
  size_t i = 0;
  while (i < raw.size()) {
    s += "\033[";
    const size_t n = static_cast<unsigned char>(raw[i++]) % 7;
    for (size_t k = 0; k < n && i < raw.size(); ++k, ++i)
      s += kParam[static_cast<unsigned char>(raw[i]) % (sizeof kParam - 1)];
    s += 'm';
  }
  return s;
}

bool is_sgr_only(const char *s) {
  size_t i = 0;
  const size_t n = std::strlen(s);
  while (i < n) {
    if (n - i < 3 || s[i] != '\033' || s[i + 1] != '[') return false;
    i += 2;
    while (i < n && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';' || s[i] == ':')) ++i;
    if (i == n || s[i] != 'm') return false;
    ++i;
  }
  return true;
}

// Whether s holds a parameter 38, 48 or 58 (extended colours), whose
// arguments the input's strings rarely get right. A terminal reads the
// arguments it misses from wherever it keeps them (libvterm: the last
// sequence's), so such a string shows differently after different
// sequences, and the screens are not compared.
bool has_extended_colour(const char *s) {
  long value = -1;
  for (; *s != '\0'; ++s) {
    if (*s >= '0' && *s <= '9') {
      value = (value < 0 ? 0 : value * 10 % 100000) + (*s - '0');
    } else {
      if (value == 38 || value == 48 || value == 58) return true;
      value = -1;
    }
  }
  return false;
}

// c drawn window by window (cut at `cuts`) from a table of strings, each
// byte in table[byte]; the first window's or the first failed result.
std::string table_windows(const scribyte_options &o, const DrawCase &c,
                          const char *const *table, const std::vector<size_t> &cuts,
                          int *result) {
  std::string out;
  std::vector<max_align_t> state(scribyte_state_size(&o) / sizeof(max_align_t) + 1);
  *result = scribyte_begin(state.data(), state.size() * sizeof(max_align_t), &o);
  scribyte_sink sink = scribyte_to_callback(scribyte_test::append_to_string, &out);
  std::vector<size_t> ends = cuts;
  ends.push_back(c.bytes.size());
  size_t from = 0;
  for (size_t i = 0; i < ends.size() && *result == 0; ++i) {
    *result = scribyte_window_table(state.data(), c.bytes.data() + from, ends[i] - from,
                                    table, i + 1 == ends.size(), &sink);
    from = ends[i];
  }
  return out;
}

// c with a run at every byte, of table[byte].
DrawCase with_table_runs(const DrawCase &c, const char *const *table) {
  DrawCase t = c;
  t.runs.clear();
  for (size_t i = 0; i < c.bytes.size(); ++i) t.runs.push_back({i, table[c.bytes[i]]});
  return t;
}

[[noreturn]] void fail(const char *what, const DrawCase &c, const std::string &want,
                       const std::string &got) {
  std::fprintf(stderr, "%s: %s\n%s\n", what, c.describe().c_str(),
               scribyte_test::difference(want, got).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in(data, size);
  Owned owned;
  DrawCase c;
  const uint8_t width_mode = in.u8();
  const uint16_t width_value = in.u16();
  switch (width_mode % 4) {
    case 0: c.width = 16; break;
    case 1: c.width = 1 + width_value % 40; break;
    case 2: c.width = 1 + width_value % 400; break;
    default: c.width = 1 + width_value % 5000; break;
  }
  const size_t wanted_bytes = in.u16() % 6000;
  const uint8_t offset_mode = in.u8();
  const uint64_t offset_value = in.u64();
  switch (offset_mode % 4) {
    case 0: c.offset = 0; break;
    case 1: c.offset = 0xFFFFFFFFull - offset_value % 4096; break;
    case 2: c.offset = UINT64_MAX - offset_value % 20000; break;
    default: c.offset = offset_value; break;
  }

  const size_t nruns = in.u8() % 25;
  size_t longest = 0;
  size_t at = 0;
  bool all_sgr = true;
  [[maybe_unused]] bool plain_colours = true;  // read by the screen check alone
  for (size_t i = 0; i < nruns; ++i) {
    const uint8_t step = in.u8();
    if (i > 0 || step % 4 != 0) at += 1 + (step % 2 == 0 ? step / 2 % c.width : step);
    const uint8_t mode = in.u8();
    const char *attr;
    switch (mode % 8) {
      case 0: attr = ""; break;
      case 1: attr = SCRIBYTE_DEFAULT_ATTR; break;
      case 2: attr = owned.keep(in.bytes(in.u8() % 24)); break;  // anything
      case 3: {  // up to a few kilobytes, past the output buffer
        std::string raw = in.bytes(in.u8() % 200);
        const size_t times = raw.empty() ? 0 : 1 + in.u8() % 40;
        std::string grown;
        for (size_t k = 0; k < times; ++k) grown += raw;
        attr = owned.keep(sgr_from(grown));
        longest = std::max(longest, std::strlen(attr));
        break;
      }
      default: attr = owned.keep(sgr_from(in.bytes(in.u8() % 24))); break;
    }
    if (!is_sgr_only(attr)) all_sgr = false;
    if (has_extended_colour(attr)) plain_colours = false;
    c.runs.push_back(scribyte_run{at, attr});
  }

  std::vector<size_t> cuts;
  const size_t ncuts = in.u8() % 9;
  size_t row = 0;
  const size_t w = static_cast<size_t>(c.width);
  for (size_t i = 0; i < ncuts; ++i) {
    row += in.u8() % 5;
    if (row * w > wanted_bytes) break;
    cuts.push_back(row * w);
  }

  // The moves write every string in front of every cell: long strings
  // keep to short dumps.
  size_t bytes = wanted_bytes;
  if (longest > 1000 && bytes > 300) bytes = 300;
  for (size_t &cut : cuts) cut = std::min(cut, bytes / w * w);
  const std::string pattern = in.rest();
  unsigned char *block = scribyte_fuzz::dump_bytes(pattern, bytes);
  c.bytes.assign(block, block + bytes);

  const bool fits = bytes == 0 || bytes - 1 <= UINT64_MAX - c.offset;
  for (unsigned flags : {0u, 1u, 2u, 3u}) {
    const scribyte_options o = scribyte_test::lines_options(c, flags);
    int result = -1;
    std::string out;
    scribyte_sink sink = scribyte_to_callback(scribyte_test::append_to_string, &out);
    result = scribyte_draw(&o, block, bytes, c.runs.data(), c.runs.size(), &sink);
    if (!all_sgr) {
      if (result != EINVAL || !out.empty()) fail("a string that is not SGR was drawn", c, "", out);
      continue;
    }
    if (!fits) {
      if (result != EOVERFLOW || !out.empty()) fail("an offset past 64 bits was drawn", c, "", out);
      continue;
    }
    if (result != 0) fail("lines failed", c, "", std::to_string(result));
    const std::string model = scribyte_test::model_lines(c, flags);
    if (out != model) fail("lines differ from the model", c, model, out);
    int windowed_result = -1;
    const std::string windows = scribyte_test::draw_windows(o, c, cuts, &windowed_result);
    if (windowed_result != 0 || windows != out) fail("lines' windows differ", c, out, windows);

    const scribyte_options ho{c.width, SCRIBYTE_HTML, flags, c.offset};
    int html_result = -1;
    const std::string html = scribyte_test::draw_one(ho, c, &html_result);
    if (html_result != 0) fail("HTML failed", c, "", std::to_string(html_result));
    if (html.size() > scribyte_bound(&ho, bytes, c.runs.data(), c.runs.size()))
      fail("HTML past its bound", c, "", std::to_string(html.size()));
    const std::string html_windows = scribyte_test::draw_windows(ho, c, cuts, &windowed_result);
    if (windowed_result != 0 || html_windows != html) fail("HTML's windows differ", c, html, html_windows);
  }

  DrawCase m = c;
  m.offset = 0;
  const scribyte_options mo = scribyte_test::moves_options(m);
  int result = -1;
  const std::string moves = scribyte_test::draw_one(mo, m, &result);
  if (result != 0) fail("moves failed", m, "", std::to_string(result));
  if (m.runs.size() <= scribyte_test::kMaxRuns) {
    const std::string want = scribyte_test::scribyte_moves(m);
    if (moves != want) fail("moves differ from scribyte()", m, want, moves);
  }
  int windowed_result = -1;
  const std::string windows = scribyte_test::draw_windows(mo, m, cuts, &windowed_result);
  if (windowed_result != 0 || windows != moves) fail("moves' windows differ", m, moves, windows);

  // The runs' strings as a table of the bytes' values: drawn from the
  // table, each form equals its windows with a run at every byte.
  if (!c.runs.empty() && longest <= 1000) {
    const char *table[256];
    for (size_t b = 0; b < 256; ++b) table[b] = c.runs[(b * 7 + c.bytes.size()) % c.runs.size()].attr;
    for (unsigned form = 0; form < 5; ++form) {
      const DrawCase &k = form == 4 ? m : c;
      const scribyte_options o =
          form == 4 ? mo : scribyte_test::lines_options(c, form);
      int got_result = -1;
      const std::string got = table_windows(o, k, table, cuts, &got_result);
      bool sgr = true;
      for (const char *s : table) sgr = sgr && is_sgr_only(s);
      if (c.width > 1024 || (form != 4 && !sgr)) {
        if (got_result != EINVAL || !got.empty()) fail("a table that is refused was drawn", k, "", got);
        continue;
      }
      int want_result = -1;
      const std::string want =
          scribyte_test::draw_windows(o, with_table_runs(k, table), cuts, &want_result);
      if (want_result != got_result || got != want)
        fail("a table's windows differ from runs at every byte", k, want, got);
    }
  }

#ifdef SCRIBYTE_FUZZ_SCREEN
  if (all_sgr && plain_colours && bytes > 0 && c.width <= 200 && bytes / w < 200) {
    const int rows = static_cast<int>((bytes + w - 1) / w) + 2;
    const int cols = 4 * c.width + 20;
    scribyte_test::Terminal a(rows, cols), b(rows, cols);
    a.feed(moves);
    b.feed(scribyte_test::draw_one(scribyte_test::lines_options(m, 0), m));
    const std::string diff = scribyte_test::screen_difference(a, b);
    if (!diff.empty()) {
      std::fprintf(stderr, "screens differ: %s\n%s\n", m.describe().c_str(), diff.c_str());
      std::abort();
    }
  }
#endif
  std::free(block);
  return 0;
}
