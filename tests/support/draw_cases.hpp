// SPDX-License-Identifier: MIT
// Dumps for the draw library's tests: a buffer, a width, a first offset
// and runs, drawn in each form through scribyte_draw(), window by window,
// by scribyte() with the same runs as its variadic list, and by the lines
// model.
#ifndef SCRIBYTE_TEST_DRAW_CASES_HPP
#define SCRIBYTE_TEST_DRAW_CASES_HPP

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "capture.hpp"
#include "lines_model.h"
#include "pairs.hpp"
#include "scribyte.h"
#include "scribyte_draw.h"

namespace scribyte_test {

struct DrawCase {
  std::vector<unsigned char> bytes;
  int width = 16;
  uint64_t offset = 0;
  std::vector<scribyte_run> runs;

  std::string describe() const {
    std::string s = "size " + std::to_string(bytes.size()) + ", width " +
                    std::to_string(width) + ", offset " + std::to_string(offset) +
                    ", runs";
    for (const scribyte_run &r : runs)
      s += " (" + std::to_string(r.offset) + ", " +
           escaped(std::string(r.attr).substr(0, 24)) + ")";
    return s;
  }
};

inline scribyte_options lines_options(const DrawCase &c, unsigned flags) {
  return scribyte_options{c.width, SCRIBYTE_LINES, flags, c.offset};
}
inline scribyte_options moves_options(const DrawCase &c) {
  return scribyte_options{c.width, SCRIBYTE_MOVES, 0, 0};
}

inline int append_to_string(void *ctx, const char *bytes, size_t n) {
  static_cast<std::string *>(ctx)->append(bytes, n);
  return 0;
}

// One scribyte_draw() call into a string; the result must be 0.
inline std::string draw_one(const scribyte_options &o, const DrawCase &c,
                            int *result = nullptr) {
  std::string out;
  scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
  const int r = scribyte_draw(&o, c.bytes.data(), c.bytes.size(), c.runs.data(),
                              c.runs.size(), &sink);
  if (result != nullptr) *result = r;
  return out;
}

// Window by window, cut where `cuts` says (byte offsets, whole rows, in
// order; an offset repeated makes an empty window), each window with the
// runs that start inside it, the last window flagged.
inline std::string draw_windows(const scribyte_options &o, const DrawCase &c,
                                const std::vector<size_t> &cuts,
                                int *result = nullptr) {
  std::string out;
  std::vector<unsigned char> state(scribyte_state_size(&o) + 16);
  // Aligned as malloc's memory is.
  void *at = state.data();
  int r = scribyte_begin(at, state.size(), &o);
  std::vector<size_t> ends = cuts;
  ends.push_back(c.bytes.size());
  size_t from = 0;
  size_t run = 0;
  for (size_t i = 0; i < ends.size() && r == 0; ++i) {
    const size_t to = ends[i];
    std::vector<scribyte_run> mine;
    while (run < c.runs.size() && c.runs[run].offset < to) {
      if (c.runs[run].offset >= from)
        mine.push_back(scribyte_run{c.runs[run].offset - from, c.runs[run].attr});
      ++run;
    }
    scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
    r = scribyte_window(at, c.bytes.data() + from, to - from, mine.data(),
                        mine.size(), i + 1 == ends.size(), &sink);
    from = to;
  }
  if (result != nullptr) *result = r;
  return out;
}

inline std::string model_lines(const DrawCase &c, unsigned flags) {
  char *data = nullptr;
  size_t size = 0;
  FILE *memory = open_memstream(&data, &size);
  if (memory == nullptr) std::abort();
  plain_lines(memory, c.bytes.data(), c.bytes.size(), c.width, c.offset,
              c.runs.data(), c.runs.size(), (flags & SCRIBYTE_PLAIN) != 0,
              (flags & SCRIBYTE_SQUEEZE) != 0);
  std::fclose(memory);
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}

constexpr size_t kMaxRuns = 48;

// scribyte() with the runs as its change list: the first run's offset is
// the mark, each pair carries the next run's offset, the last one -1.
inline std::string scribyte_moves(const DrawCase &c) {
  Pair pairs[kMaxRuns + 1];
  for (Pair &p : pairs) p = Pair{"?", -1};
  const int mark = c.runs.empty() ? -1 : static_cast<int>(c.runs[0].offset);
  for (size_t i = 0; i < c.runs.size() && i < kMaxRuns; ++i)
    pairs[i] = Pair{c.runs[i].attr,
                    i + 1 < c.runs.size() ? static_cast<int>(c.runs[i + 1].offset) : -1};
  return capture_stdout([&] {
    call_with_pairs<kMaxRuns + 1>(scribyte, c.bytes.data(),
                                  static_cast<int>(c.bytes.size()), c.width,
                                  mark, pairs);
  });
}

// Where two byte streams first differ, with the bytes around it.
inline std::string difference(const std::string &want, const std::string &got) {
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  const size_t from = at < 60 ? 0 : at - 60;
  return "first difference at byte " + std::to_string(at) + " (expected " +
         std::to_string(want.size()) + " bytes, got " + std::to_string(got.size()) +
         ")\nexpected: ..." + escaped(want.substr(from, 160)) + "\ngot:      ..." +
         escaped(got.substr(from, 160));
}

// Attribute strings made of SGR sequences: from scratch or not, empty,
// several sequences, colon parameters, both sides of 16 and 32 bytes, and
// copies of one string at other addresses (equal strings are one string).
inline const std::vector<const char *> &sgr_pool() {
  static const std::string copy_reverse = "\033[7m";
  static const std::string copy_default = SCRIBYTE_DEFAULT_ATTR;
  static const std::string long_one = [] {
    std::string s;
    for (int i = 0; i < 12; ++i) s += "\033[" + std::to_string(30 + i % 8) + ";1m";
    return s;
  }();
  static const std::vector<const char *> pool = {
      SCRIBYTE_DEFAULT_ATTR,
      "\033[7m",
      copy_reverse.c_str(),
      copy_default.c_str(),
      "",
      "\033[m",
      "\033[0m",
      "\033[;4m",
      "\033[00;32m",
      "\033[0;1;4;38;5;208m",
      "\033[38;2;255;128;0;48;2;0;0;64m",
      "\033[1m\033[4m",
      "\033[38:5:208m",
      "\033[3;9m",
      "\033[0;31m",          // the frame's own string
      "\033[38;5;208;1;4m",  // 16 bytes
      "\033[38;5;208;1;4;7m",
      "\033[0;38;5;20;48;5;228m\033[1m",  // 32 bytes
      long_one.c_str(),
      // Either side of a 16-byte front: behind ESC[0m, 16 and 17 bytes;
      // from scratch, 16 bytes alone.
      "\033[1;38;5;20m",
      "\033[1;38;5;200m",
      "\033[0;38;5;208;11m",
  };
  return pool;
}

class DrawGenerator {
 public:
  explicit DrawGenerator(uint32_t seed) : rng_(seed) {}

  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  // Bytes drawn from a few values when `repeats`, so that rows repeat.
  DrawCase make(int width, size_t size, bool repeats, size_t max_runs = 16) {
    DrawCase c;
    c.width = width;
    c.bytes.resize(size);
    const bool rows_alike = repeats && below(2) == 0;
    for (size_t i = 0; i < size; ++i) {
      if (rows_alike && i >= static_cast<size_t>(width) && below(8) != 0)
        c.bytes[i] = c.bytes[i - static_cast<size_t>(width)];
      else
        c.bytes[i] = static_cast<unsigned char>(repeats ? below(3) * 0x41 : rng_());
    }
    const auto &pool = sgr_pool();
    size_t at = below(4) == 0 ? 0 : below(static_cast<uint32_t>(size + 2));
    const size_t n = below(static_cast<uint32_t>(max_runs + 1));
    for (size_t i = 0; i < n && at <= size + 2; ++i) {
      c.runs.push_back(scribyte_run{at, pool[below(static_cast<uint32_t>(pool.size()))]});
      // Runs at row edges, on the next byte, or anywhere on.
      switch (below(4)) {
        case 0: at += 1; break;
        case 1: at = (at / static_cast<size_t>(width) + 1) * static_cast<size_t>(width) - below(2); break;
        default: at += 1 + below(static_cast<uint32_t>(2 * width + 1)); break;
      }
      if (!c.runs.empty() && at <= c.runs.back().offset) at = c.runs.back().offset + 1;
    }
    return c;
  }

  // Cuts at whole rows, some of them repeated (empty windows).
  std::vector<size_t> cuts(const DrawCase &c) {
    std::vector<size_t> out;
    const size_t w = static_cast<size_t>(c.width);
    const size_t rows = c.bytes.size() / w;
    size_t row = 0;
    while (row <= rows && out.size() < 12) {
      if (below(4) == 0) out.push_back(row * w);  // an empty window here
      row += below(4);
      if (row > rows) break;
      out.push_back(row * w);
    }
    return out;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace scribyte_test

#endif
