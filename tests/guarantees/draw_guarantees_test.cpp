// SPDX-License-Identifier: MIT
// What a caller of the draw library may rely on: nothing read past the
// bytes, an attribute string, the runs or the state object; nothing
// written to the bytes, the strings or the runs; nothing written past a
// buffer sink's capacity. Every one of them ends right before a page that
// faults on any access, and all but the state are read-only.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_cases.hpp"
#include "guarded_memory.hpp"

using scribyte_test::DrawCase;
using scribyte_test::DrawGenerator;
using scribyte_test::GuardedBytes;

namespace {

// A dump whose every piece lives in guarded memory.
struct GuardedDump {
  GuardedBytes bytes;
  std::vector<std::unique_ptr<GuardedBytes>> strings;
  std::unique_ptr<GuardedBytes> runs;
  size_t nruns;

  explicit GuardedDump(const DrawCase &c)
      : bytes(c.bytes.size()), nruns(c.runs.size()) {
    if (!c.bytes.empty()) std::memcpy(bytes.data(), c.bytes.data(), c.bytes.size());
    bytes.seal();
    std::vector<scribyte_run> copy;
    for (const scribyte_run &r : c.runs) {
      const size_t n = std::strlen(r.attr) + 1;
      strings.push_back(std::make_unique<GuardedBytes>(n));
      std::memcpy(strings.back()->data(), r.attr, n);
      strings.back()->seal();
      copy.push_back(scribyte_run{r.offset,
                                  reinterpret_cast<const char *>(strings.back()->data())});
    }
    runs = std::make_unique<GuardedBytes>(copy.size() * sizeof(scribyte_run));
    if (!copy.empty()) std::memcpy(runs->data(), copy.data(), runs->size());
    runs->seal();
  }
  const scribyte_run *run_data() const {
    return reinterpret_cast<const scribyte_run *>(
        const_cast<GuardedBytes &>(*runs).data());
  }
};

TEST(DrawGuarantees, ReadsAndWritesOnlyWhatItIsGiven) {
  DrawGenerator gen(31);
  for (int round = 0; round < 120; ++round) {
    const int width = 1 + static_cast<int>(gen.below(round % 4 == 0 ? 300 : 33));
    const DrawCase c = gen.make(width, gen.below(static_cast<uint32_t>(width * 6 + 2)),
                                gen.below(2) == 0);
    GuardedDump g(c);
    for (const scribyte_options &o :
         {scribyte_test::lines_options(c, 0), scribyte_test::lines_options(c, SCRIBYTE_SQUEEZE),
          scribyte_test::lines_options(c, SCRIBYTE_PLAIN), scribyte_test::moves_options(c),
          scribyte_options{c.width, SCRIBYTE_HTML, SCRIBYTE_SQUEEZE, c.offset}}) {
      const std::string want = scribyte_test::draw_one(o, c);

      // One call into a buffer of exactly the size needed.
      GuardedBytes out(want.size());
      scribyte_sink sink = scribyte_to_buffer(reinterpret_cast<char *>(out.data()), out.size());
      ASSERT_EQ(scribyte_draw(&o, g.bytes.data(), g.bytes.size(), g.run_data(), g.nruns, &sink), 0);
      EXPECT_TRUE(std::memcmp(out.data(), want.data(), want.size()) == 0) << c.describe();

      // Window by window, row by row, with a state of its size, rounded
      // up to keep it aligned as malloc's memory is.
      const size_t align = alignof(max_align_t);
      GuardedBytes state((scribyte_state_size(&o) + align - 1) / align * align);
      ASSERT_EQ(scribyte_begin(state.data(), state.size(), &o), 0);
      std::string windows;
      const size_t w = static_cast<size_t>(c.width);
      size_t run = 0;
      for (size_t at = 0;; at += w) {
        const bool last = at + w >= c.bytes.size();
        const size_t n = last ? c.bytes.size() - at : w;
        size_t first = run;
        while (run < g.nruns && g.run_data()[run].offset < at + n) ++run;
        // Runs relative to the window: a guarded copy of them.
        GuardedBytes mine((run - first) * sizeof(scribyte_run));
        for (size_t i = first; i < run; ++i) {
          const scribyte_run r{g.run_data()[i].offset - at, g.run_data()[i].attr};
          std::memcpy(mine.data() + (i - first) * sizeof r, &r, sizeof r);
        }
        mine.seal();
        scribyte_sink to = scribyte_to_callback(scribyte_test::append_to_string, &windows);
        ASSERT_EQ(scribyte_window(state.data(), g.bytes.data() + at, n,
                                  reinterpret_cast<const scribyte_run *>(mine.data()),
                                  run - first, last, &to), 0);
        if (last) break;
      }
      EXPECT_TRUE(windows == want) << c.describe();
    }
    if (HasFailure()) return;
  }
}

}  // namespace
