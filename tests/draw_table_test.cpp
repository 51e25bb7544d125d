// SPDX-License-Identifier: MIT
// Windows drawn from a byte table against the same windows drawn from
// runs (a run at every byte, of the byte's string), byte for byte, in both
// forms and every flag, cut into windows and mixed with windows of runs;
// the table's errors; and a state set up again by scribyte_restart()
// against one set up anew.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_cases.hpp"

using scribyte_test::DrawCase;
using scribyte_test::DrawGenerator;
using scribyte_test::append_to_string;
using scribyte_test::difference;
using scribyte_test::sgr_pool;

namespace {

using Table = std::vector<const char *>;  // 256 strings

// A state for these options, aligned as malloc's memory is.
struct State {
  explicit State(const scribyte_options &o)
      : room(scribyte_state_size(&o) / sizeof(max_align_t) + 1) {
    EXPECT_EQ(scribyte_begin(data(), size(), &o), 0);
  }
  void *data() { return room.data(); }
  size_t size() const { return room.size() * sizeof(max_align_t); }
  std::vector<max_align_t> room;
};

// The runs of bytes [from, to) of c: one at every byte, of its string.
std::vector<scribyte_run> runs_of(const DrawCase &c, const Table &t, size_t from,
                                  size_t to) {
  std::vector<scribyte_run> runs;
  for (size_t i = from; i < to; ++i) runs.push_back({i - from, t[c.bytes[i]]});
  return runs;
}

// The dump of c cut at `cuts`, each window from the table where
// `from_table` says (by the window's index; past its end, the table).
std::string draw(const scribyte_options &o, const DrawCase &c, const Table &t,
                 const std::vector<size_t> &cuts, const std::vector<bool> &from_table,
                 int *result) {
  std::string out;
  State st(o);
  scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
  std::vector<size_t> ends = cuts;
  ends.push_back(c.bytes.size());
  size_t from = 0;
  *result = 0;
  for (size_t i = 0; i < ends.size() && *result == 0; ++i) {
    const size_t to = ends[i];
    const bool last = i + 1 == ends.size();
    if (i >= from_table.size() || from_table[i]) {
      *result = scribyte_window_table(st.data(), c.bytes.data() + from, to - from, t.data(),
                                      last, &sink);
    } else {
      const std::vector<scribyte_run> runs = runs_of(c, t, from, to);
      *result = scribyte_window(st.data(), c.bytes.data() + from, to - from, runs.data(),
                                runs.size(), last, &sink);
    }
    from = to;
  }
  return out;
}

// Tables as they come: byte classes, a few strings at random (copies of
// one string at other addresses among them), many strings, long ones.
Table make_table(DrawGenerator &gen, int kind) {
  const std::vector<const char *> &pool = sgr_pool();
  Table t(256);
  for (int b = 0; b < 256; ++b) {
    switch (kind) {
      case 0:  // classes
        t[b] = b == 0 ? "\033[0;90m" : b == ' ' || (b >= 9 && b <= 13) ? "\033[0;36m"
               : b > ' ' && b < 0x7F ? "\033[0;32m" : b < 0x80 ? "\033[0;35m"
                                                      : "\033[0;33m";
        break;
      case 1:  // one string for all
        t[b] = SCRIBYTE_DEFAULT_ATTR;
        break;
      case 2:  // a few short ones
        t[b] = pool[gen.below(6)];
        break;
      default:  // any of the pool, long ones and more strings than ids
        t[b] = pool[gen.below(static_cast<uint32_t>(pool.size()))];
        break;
    }
  }
  return t;
}

const unsigned kFlags[] = {0, SCRIBYTE_PLAIN, SCRIBYTE_SQUEEZE,
                           SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE};

TEST(DrawTable, MatchesRunsAtEveryByte) {
  DrawGenerator gen(2025);
  for (int width : {1, 3, 8, 15, 16, 17, 24, 32, 64, 65, 100, 1024}) {
    for (int round = 0; round < 24; ++round) {
      const size_t rows = 1 + gen.below(width <= 64 ? 300 : 12);
      DrawCase c = gen.make(width, rows * static_cast<size_t>(width) - gen.below(2) *
                                       gen.below(static_cast<uint32_t>(width)),
                            round % 2 == 1);
      if (round % 6 == 5) c.bytes.assign(c.bytes.size(), 0);  // rows that repeat
      const Table t = make_table(gen, round % 4);
      const std::vector<size_t> cuts = gen.cuts(c);
      // Forms 0 to 3 the lines, 4 the moves, 5 to 8 HTML, by kFlags.
      for (int form = 0; form < 9; ++form) {
        const uint64_t offset = round % 3 == 2 ? 0xFFFFFF00u : 0u;
        const scribyte_options o =
            form == 4  ? scribyte_options{width, SCRIBYTE_MOVES, 0, 0}
            : form < 4 ? scribyte_options{width, SCRIBYTE_LINES, kFlags[form], offset}
                       : scribyte_options{width, SCRIBYTE_HTML, kFlags[form - 5], offset};
        int want_result = -1, got_result = -1, mixed_result = -1;
        const std::string want = draw(o, c, t, cuts, std::vector<bool>(20, false), &want_result);
        const std::string got = draw(o, c, t, cuts, {}, &got_result);
        // Windows of either kind one after the other.
        const std::string mixed =
            draw(o, c, t, cuts, {true, false, false, true, false, true}, &mixed_result);
        ASSERT_EQ(want_result, 0);
        EXPECT_EQ(got_result, 0);
        EXPECT_EQ(mixed_result, 0);
        if (got != want)
          ADD_FAILURE() << "form " << form << ", " << c.describe() << "\n" << difference(want, got);
        if (mixed != want)
          ADD_FAILURE() << "mixed, form " << form << ", " << c.describe() << "\n"
                        << difference(want, mixed);
        if (HasFailure()) return;
      }
    }
  }
}

// Bad tables and widths are refused before a byte is written, and leave
// the state as it was.
TEST(DrawTable, Errors) {
  const std::vector<unsigned char> bytes(64, 0x41);
  Table good(256, "\033[1m");
  Table with_null = good;
  with_null[0xFF] = nullptr;
  Table moving = good;
  moving[7] = "\0338";  // not SGR: a line cannot show it
  struct Case {
    const char *name;
    scribyte_options options;
    const char *const *table;
    int want;
  } cases[] = {
      {"no table", {16, SCRIBYTE_LINES, 0, 0}, nullptr, EINVAL},
      {"a NULL string", {16, SCRIBYTE_LINES, 0, 0}, with_null.data(), EINVAL},
      {"a NULL string, moves", {16, SCRIBYTE_MOVES, 0, 0}, with_null.data(), EINVAL},
      {"not SGR, lines", {16, SCRIBYTE_LINES, 0, 0}, moving.data(), EINVAL},
      {"not SGR, plain lines", {16, SCRIBYTE_LINES, SCRIBYTE_PLAIN, 0}, moving.data(), EINVAL},
      {"not SGR, moves", {16, SCRIBYTE_MOVES, 0, 0}, moving.data(), 0},
      {"rows of 1025 bytes", {1025, SCRIBYTE_LINES, 0, 0}, good.data(), EINVAL},
      {"rows of 1024 bytes", {1024, SCRIBYTE_LINES, 0, 0}, good.data(), 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    State st(k.options);
    std::string out;
    scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
    EXPECT_EQ(scribyte_window_table(st.data(), bytes.data(), bytes.size(), k.table, 1, &sink),
              k.want);
    if (k.want != 0) {
      EXPECT_EQ(out, "");
    }
    if (k.want != 0 && k.options.width <= 1024) {
      // Still taking windows.
      EXPECT_EQ(scribyte_window_table(st.data(), bytes.data(), 16, good.data(), 1, &sink), 0);
    }
  }
  // A window but the last must hold whole rows, and a state must be set up.
  const scribyte_options o{16, SCRIBYTE_LINES, 0, 0};
  State st(o);
  std::string out;
  scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
  EXPECT_EQ(scribyte_window_table(st.data(), bytes.data(), 17, good.data(), 0, &sink), EINVAL);
  EXPECT_EQ(scribyte_window_table(nullptr, bytes.data(), 16, good.data(), 1, &sink), EINVAL);
  EXPECT_EQ(scribyte_window_table(st.data(), nullptr, 16, good.data(), 1, &sink), EINVAL);
  EXPECT_EQ(scribyte_window_table(st.data(), bytes.data(), 16, good.data(), 1, nullptr), EINVAL);
  EXPECT_EQ(out, "");
}

// A dump after scribyte_restart() is the dump of a state set up anew with
// the new offset, whatever the dumps before it drew and in which strings
// (more of them than the lines form numbers, long ones), and wherever the
// state object has been moved to in between.
TEST(DrawRestart, DrawsAsASetUpState) {
  DrawGenerator gen(77);
  for (unsigned flags : kFlags) {
    const scribyte_options o{16, SCRIBYTE_LINES, flags, 0};
    State kept(o);
    for (int dump = 0; dump < 60; ++dump) {
      DrawCase c = gen.make(16, gen.below(200), dump % 3 == 0, 40);
      c.offset = dump % 5 == 4 ? (uint64_t{1} << 32) - 16 : gen.below(1 << 20);
      const std::vector<size_t> cuts = gen.cuts(c);
      ASSERT_EQ(scribyte_restart(kept.data(), c.offset), 0);
      if (dump % 7 == 6) {
        // Moved: what it learnt points into its old place.
        State moved(o);
        memcpy(moved.data(), kept.data(), kept.size());
        memset(kept.data(), 0x5A, kept.size());
        memcpy(kept.data(), moved.data(), kept.size());
        std::swap(kept.room, moved.room);
      }
      std::string got, want;
      scribyte_sink to_got = scribyte_to_callback(append_to_string, &got);
      std::vector<size_t> ends = cuts;
      ends.push_back(c.bytes.size());
      size_t from = 0, run = 0;
      for (size_t i = 0; i < ends.size(); ++i) {
        const size_t to = ends[i];
        std::vector<scribyte_run> runs;
        for (; run < c.runs.size() && c.runs[run].offset < to; ++run)
          runs.push_back({c.runs[run].offset - from, c.runs[run].attr});
        ASSERT_EQ(scribyte_window(kept.data(), c.bytes.data() + from, to - from, runs.data(),
                                  runs.size(), i + 1 == ends.size(), &to_got),
                  0);
        from = to;
      }
      const scribyte_options fresh{16, SCRIBYTE_LINES, flags, c.offset};
      scribyte_sink to_want = scribyte_to_callback(append_to_string, &want);
      ASSERT_EQ(scribyte_draw(&fresh, c.bytes.data(), c.bytes.size(), c.runs.data(),
                              c.runs.size(), &to_want),
                0);
      if (got != want)
        ADD_FAILURE() << "flags " << flags << ", dump " << dump << ", " << c.describe() << "\n"
                      << difference(want, got);
      if (HasFailure()) return;
    }
  }
}

// An unfinished dump is dropped; the moves form's offsets count from 0;
// a state never set up is refused.
TEST(DrawRestart, Errors) {
  const std::vector<unsigned char> bytes(32, 0x41);
  const scribyte_options o{16, SCRIBYTE_LINES, SCRIBYTE_SQUEEZE, 0};
  State st(o);
  std::string out;
  scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
  ASSERT_EQ(scribyte_window(st.data(), bytes.data(), 32, nullptr, 0, 0, &sink), 0);
  out.clear();
  ASSERT_EQ(scribyte_restart(st.data(), 0x100), 0);
  ASSERT_EQ(scribyte_window(st.data(), bytes.data(), 16, nullptr, 0, 1, &sink), 0);
  EXPECT_EQ(out, "\033[0;31m0x00000100:\033[0m \033[1;34m41 41 41 41 41 41 41 41 41 41 41 41 "
                 "41 41 41 41 \033[0;31m| \033[0m\033[1;34mAAAAAAAAAAAAAAAA\033[0;31m |\033[0m\n");

  const scribyte_options moves{16, SCRIBYTE_MOVES, 0, 0};
  State m(moves);
  EXPECT_EQ(scribyte_restart(m.data(), 16), EINVAL);
  EXPECT_EQ(scribyte_restart(m.data(), 0), 0);
  std::vector<max_align_t> never(st.room.size());
  EXPECT_EQ(scribyte_restart(never.data(), 0), EINVAL);
  EXPECT_EQ(scribyte_restart(nullptr, 0), EINVAL);
}

}  // namespace
