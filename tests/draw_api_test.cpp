// SPDX-License-Identifier: MIT
// The draw library's calls as a caller meets them: the lines' bytes as
// the header pins them, the three sinks, window by window, and every
// error: EINVAL before anything is written, ENOBUFS with the size needed,
// EOVERFLOW, a callback's own result, a stream's errno.
#include <sys/mman.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_cases.hpp"

using scribyte_test::append_to_string;
using scribyte_test::DrawCase;
using scribyte_test::DrawGenerator;
using scribyte_test::draw_one;
using scribyte_test::draw_windows;
using scribyte_test::escaped;
using scribyte_test::lines_options;
using scribyte_test::model_lines;
using scribyte_test::moves_options;

namespace {

// Three bytes in a row of four, so the output must pad the absent cell. 'H' lies before the first
// run and takes the default string, 'i' gets reverse, and '!' gets the empty string, which comes
// out as a bare reset.
DrawCase hi() {
  DrawCase c;
  c.width = 4;
  c.bytes = {'H', 'i', '!'};
  c.runs = {{1, "\033[7m"}, {2, ""}};
  return c;
}

// The bytes as the header states them, written out by hand.
TEST(DrawLines, PinnedBytes) {
  const DrawCase c = hi();
  EXPECT_EQ(escaped(draw_one(lines_options(c, 0), c)),
            escaped("\033[0;31m0x00000000:\033[0m \033[1;34m48 \033[0m\033[7m69 "
                    "\033[0m21   \033[0;31m | \033[0m\033[1;34mH\033[0m\033[7mi"
                    "\033[0m! \033[0;31m |\033[0m\n"));
  // The runs are still passed, yet no escape appears. After 21 come four blanks: the pair's own,
  // two for the absent fourth pair, and the separator's.
  EXPECT_EQ(draw_one(lines_options(c, SCRIBYTE_PLAIN), c),
            "0x00000000: 48 69 21    | Hi!  |\n");

  // A full row: its last pair's blank is the separator's; a string from
  // scratch goes in front without a reset; the same string is not written
  // again, not even from another address.
  DrawCase full;
  // Four bytes at width 2 make two full rows, so nothing is padded. 0x7E is the one shown as
  // itself besides the blank 0x20; 0x00 and 0x7F come out as dots.
  full.width = 2;
  full.bytes = {0x00, 0x7E, 0x7F, 0x20};
  static const std::string reverse = "\033[7m";
  full.runs = {{0, "\033[0;32m"}, {1, "\033[7m"}, {2, reverse.c_str()}};
  // The second row starts at 0xFFFFFFFE + 2 = 0x100000000, so the header grows from eight digits
  // to nine within one dump.
  full.offset = 0xFFFFFFFE;
  // Going from green to reverse needs a reset first, because "\033[7m" would only add to the
  // green. The frame's "\033[0;31m" starts from scratch itself, so no reset stands before it.
  EXPECT_EQ(escaped(draw_one(lines_options(full, 0), full)),
            escaped("\033[0;31m0xFFFFFFFE:\033[0m \033[0;32m00 \033[0m\033[7m7E "
                    "\033[0;31m| \033[0;32m.\033[0m\033[7m~\033[0;31m |\033[0m\n"
                    "\033[0;31m0x100000000:\033[0m \033[7m7F 20 \033[0;31m| "
                    "\033[0m\033[7m. \033[0;31m |\033[0m\n"));
}

// Rows 0 to 3 are "aa" and rows 4 to 6 are "bb". Row 0 is shown and rows 1 to 3 become one "*";
// row 4 is shown at offset 8, row 5 becomes "*", and row 6 is written although it repeats, because
// it ends the dump.
TEST(DrawLines, SqueezeKeepsTheLastRow) {
  DrawCase c;
  c.width = 2;
  c.bytes = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'b', 'b', 'b', 'b', 'b', 'b'};
  EXPECT_EQ(draw_one(lines_options(c, SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE), c),
            "0x00000000: 61 61 | aa |\n"
            "*\n"
            "0x00000008: 62 62 | bb |\n"
            "*\n"
            "0x0000000C: 62 62 | bb |\n");
  // Equal bytes in other strings are another row.
  c.runs = {{4, "\033[7m"}, {6, SCRIBYTE_DEFAULT_ATTR}};
  // Only the row at offset 4 is in reverse. It therefore differs from the row before it, and the
  // row at 6, back in the default string, differs from it in turn, so both are shown. This holds
  // in plain output too, where the strings take part in the comparison without being written.
  EXPECT_EQ(draw_one(lines_options(c, SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE), c),
            "0x00000000: 61 61 | aa |\n"
            "*\n"
            "0x00000004: 61 61 | aa |\n"
            "0x00000006: 61 61 | aa |\n"
            "0x00000008: 62 62 | bb |\n"
            "*\n"
            "0x0000000C: 62 62 | bb |\n");
}

TEST(DrawLines, NothingForNoBytes) {
  DrawCase c;
  for (unsigned flags : {0u, SCRIBYTE_PLAIN, SCRIBYTE_SQUEEZE}) {
    // Starts at -1 so that the 0 checked below must have come from the call.
    int result = -1;
    EXPECT_EQ(draw_one(lines_options(c, flags), c, &result), "");
    EXPECT_EQ(result, 0);
  }
  // The moves form closes even an empty dump, as scribyte() does.
  EXPECT_EQ(draw_one(moves_options(c), c), scribyte_test::scribyte_moves(c));
}

// The three sinks take the same bytes; a stream's are written under its
// lock and not flushed.
TEST(DrawSinks, StreamCallbackAndBufferTakeTheSameBytes) {
  DrawGenerator gen(1);
  const DrawCase c = gen.make(16, 5000, false);
  // The initializers are positional: width, form, flags, first offset. The HTML form is compared
  // between the sinks only, with no text pinned for it.
  for (const scribyte_options &o :
       {lines_options(c, 0), lines_options(c, SCRIBYTE_PLAIN), moves_options(c),
        scribyte_options{16, SCRIBYTE_HTML, 0, 0}}) {
    const std::string want = draw_one(o, c);
    char *data = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&data, &size);
    ASSERT_NE(memory, nullptr);
    scribyte_sink stream = scribyte_to_stream(memory);
    EXPECT_EQ(scribyte_draw(&o, c.bytes.data(), c.bytes.size(), c.runs.data(),
                            c.runs.size(), &stream), 0);
    EXPECT_EQ(stream.written, want.size());
    // Closing flushes the memory stream; until then `data` and `size` need not reflect what was
    // written. The memory then belongs to the test, which frees it after the comparison.
    std::fclose(memory);
    EXPECT_TRUE(std::string(data, size) == want);
    std::free(data);

    // Exactly as large as the output: a full buffer is still a success, and no extra byte for a
    // terminator is asked for.
    std::vector<char> buffer(want.size());
    scribyte_sink into = scribyte_to_buffer(buffer.data(), buffer.size());
    EXPECT_EQ(scribyte_draw(&o, c.bytes.data(), c.bytes.size(), c.runs.data(),
                            c.runs.size(), &into), 0);
    EXPECT_EQ(into.written, want.size());
    EXPECT_TRUE(std::string(buffer.data(), buffer.size()) == want);
  }
}

// Too small a buffer: ENOBUFS, what fits is the output's start, not one
// byte past the capacity is touched, `written` is the size needed, and
// scribyte_bound() is at least that.
TEST(DrawSinks, BufferTooSmall) {
  DrawGenerator gen(2);
  for (int round = 0; round < 40; ++round) {
    // The added 1 keeps the width and the size above zero. A width of 0 would be refused, and an
    // empty lines dump has no output, so `want.size() - 1` below would wrap around.
    const DrawCase c = gen.make(1 + static_cast<int>(gen.below(40)), 1 + gen.below(500), true);
    for (const scribyte_options &o :
         {lines_options(c, 0), lines_options(c, SCRIBYTE_SQUEEZE),
          lines_options(c, SCRIBYTE_PLAIN), moves_options(c)}) {
      const std::string want = draw_one(o, c);
      EXPECT_GE(scribyte_bound(&o, c.bytes.size(), c.runs.data(), c.runs.size()),
                want.size());
      for (size_t capacity : {size_t{0}, size_t{1}, want.size() / 2, want.size() - 1}) {
        // The 64 '#' bytes past the capacity are a guard: output written beyond the limit would
        // overwrite them and show in the last check of this loop.
        std::vector<char> buffer(capacity + 64, '#');
        // A null buffer is accepted when its capacity is 0, which lets a caller ask for the size
        // alone. Null with a capacity above 0 is refused, as BadSinks checks.
        scribyte_sink into = scribyte_to_buffer(capacity ? buffer.data() : nullptr, capacity);
        EXPECT_EQ(scribyte_draw(&o, c.bytes.data(), c.bytes.size(), c.runs.data(),
                                c.runs.size(), &into), ENOBUFS);
        EXPECT_EQ(into.written, want.size());
        EXPECT_TRUE(std::string(buffer.data(), capacity) == want.substr(0, capacity));
        EXPECT_EQ(std::string(buffer.data() + capacity, 64), std::string(64, '#'));
      }
    }
    // Ends at the first failing round instead of repeating the same fault for the rounds that
    // follow.
    if (HasFailure()) return;
  }
}

TEST(DrawSinks, BoundSaturatesAndRefuses) {
  const scribyte_options lines{16, SCRIBYTE_LINES, 0, 0};
  EXPECT_EQ(scribyte_bound(&lines, SIZE_MAX, nullptr, 0), SIZE_MAX);
  const scribyte_options wide{INT_MAX, SCRIBYTE_LINES, 0, 0};
  // Each byte takes at least four characters in a row: two digits, a blank and its text column.
  // Half of SIZE_MAX bytes is therefore already too many to count, and the bound stays at SIZE_MAX
  // instead of wrapping to a small number.
  EXPECT_EQ(scribyte_bound(&wide, SIZE_MAX / 2, nullptr, 0), SIZE_MAX);
  const scribyte_options bad{0, SCRIBYTE_LINES, 0, 0};
  // 0 means the options were refused, so it can't be mistaken for the saturated value.
  EXPECT_EQ(scribyte_bound(&bad, 10, nullptr, 0), 0u);
  EXPECT_EQ(scribyte_bound(nullptr, 10, nullptr, 0), 0u);
}

// A callback's non-zero result ends the call and is returned; it is not
// called again, and `written` counts what it took.
struct Failing {
  // How many calls still succeed before the first failure.
  int calls_left;
  int result;
  int calls = 0;
  // Bytes of the successful calls only; the test expects `written` to equal this, so a failed
  // call's piece must not be counted.
  size_t taken = 0;
};
int failing_write(void *ctx, const char *, size_t n) {
  Failing &f = *static_cast<Failing *>(ctx);
  ++f.calls;
  // With calls_left at 2, the first two calls see 2 and 1 and take their bytes; the third sees 0
  // and returns the result. The count goes on falling, so a further call would fail as well and
  // show up in `calls`.
  if (f.calls_left-- <= 0) return f.result;
  f.taken += n;
  return 0;
}

TEST(DrawSinks, CallbackResultIsReturned) {
  DrawGenerator gen(3);
  // Large enough that the output arrives in more than two pieces. With a short dump the case that
  // fails on the third call would never get there, and the draw would return 0.
  const DrawCase c = gen.make(16, 200000, false);
  for (const scribyte_options &o : {lines_options(c, 0), moves_options(c)}) {
    for (int after : {0, 2}) {
      Failing f{after, 42};
      scribyte_sink sink = scribyte_to_callback(failing_write, &f);
      EXPECT_EQ(scribyte_draw(&o, c.bytes.data(), c.bytes.size(), c.runs.data(),
                              c.runs.size(), &sink), 42);
      EXPECT_EQ(f.calls, after + 1);
      EXPECT_EQ(sink.written, f.taken);
    }
  }
}

TEST(DrawSinks, StreamWriteErrorGivesItsErrno) {
  DrawGenerator gen(4);
  // The sink doesn't flush, so a short dump could sit in the stream's buffer and the error would
  // surface only at fclose(). This much output forces real writes during the draw.
  const DrawCase c = gen.make(16, 100000, false);
  const scribyte_options o = lines_options(c, 0);
  FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  scribyte_sink sink = scribyte_to_stream(full);
  EXPECT_EQ(scribyte_draw(&o, c.bytes.data(), c.bytes.size(), nullptr, 0, &sink), ENOSPC);
  std::fclose(full);

  // A stream opened for reading refuses the first write itself, so 100 bytes are enough here.
  FILE *reading = std::fopen("/dev/null", "r");
  ASSERT_NE(reading, nullptr);
  sink = scribyte_to_stream(reading);
  EXPECT_EQ(scribyte_draw(&o, c.bytes.data(), 100, nullptr, 0, &sink), EBADF);
  std::fclose(reading);
}

// Refused arguments: EINVAL, and not one byte reaches the sink.
struct Refused {
  // Not only a label: the loop below recognises "null runs" by this text. Renaming that entry
  // would pass an empty run list, which is accepted, and the test would fail.
  const char *name;
  scribyte_options options;
  std::vector<scribyte_run> runs;
  size_t size;  // of the 64 bytes given
  bool null_data;
};

TEST(DrawErrors, RefusedBeforeAnythingIsWritten) {
  // Several entries put a good run before the bad one, such as reverse at 3 before the null string
  // at 40. The bytes ahead of the fault must not reach the sink either, so the whole run list has
  // to be checked before the first write.
  const Refused cases[] = {
      {"width 0", {0, SCRIBYTE_LINES, 0, 0}, {}, 64, false},
      {"negative width", {-16, SCRIBYTE_MOVES, 0, 0}, {}, 64, false},
      {"form 0", {16, static_cast<scribyte_form>(0), 0, 0}, {}, 64, false},
      {"form 4", {16, static_cast<scribyte_form>(4), 0, 0}, {}, 64, false},
      {"plain in moves", {16, SCRIBYTE_MOVES, SCRIBYTE_PLAIN, 0}, {}, 64, false},
      {"squeeze in moves", {16, SCRIBYTE_MOVES, SCRIBYTE_SQUEEZE, 0}, {}, 64, false},
      {"unknown flag", {16, SCRIBYTE_LINES, 4, 0}, {}, 64, false},
      {"offset in moves", {16, SCRIBYTE_MOVES, 0, 1}, {}, 64, false},
      {"null attr", {16, SCRIBYTE_MOVES, 0, 0}, {{3, "\033[7m"}, {40, nullptr}}, 64, false},
      {"null attr in lines", {16, SCRIBYTE_LINES, 0, 0}, {{3, nullptr}}, 64, false},
      {"text in lines", {16, SCRIBYTE_LINES, 0, 0}, {{0, "\033[7m"}, {60, "x"}}, 64, false},
      {"text in plain lines", {16, SCRIBYTE_LINES, SCRIBYTE_PLAIN, 0}, {{1, "red"}}, 64, false},
      {"text behind SGR", {16, SCRIBYTE_LINES, 0, 0}, {{1, "\033[1;34mx"}}, 64, false},
      {"unfinished SGR", {16, SCRIBYTE_LINES, 0, 0}, {{1, "\033[1;34"}}, 64, false},
      {"private CSI", {16, SCRIBYTE_LINES, 0, 0}, {{1, "\033[?25l"}}, 64, false},
      {"cursor move", {16, SCRIBYTE_LINES, 0, 0}, {{1, "\033[3C"}}, 64, false},
      {"save cursor", {16, SCRIBYTE_LINES, 0, 0}, {{1, "\0337"}}, 64, false},
      {"lone escape", {16, SCRIBYTE_LINES, 0, 0}, {{1, "\033"}}, 64, false},
      {"decreasing offsets", {16, SCRIBYTE_LINES, 0, 0}, {{5, "\033[7m"}, {4, ""}}, 64, false},
      {"repeated offset", {16, SCRIBYTE_MOVES, 0, 0}, {{5, "\033[7m"}, {5, ""}}, 64, false},
      {"null data", {16, SCRIBYTE_LINES, 0, 0}, {}, 64, true},
      {"null runs", {16, SCRIBYTE_LINES, 0, 0}, {}, 64, false},
  };
  const std::vector<unsigned char> bytes(64, 0x41);
  for (const Refused &r : cases) {
    SCOPED_TRACE(r.name);
    const void *data = r.null_data ? nullptr : bytes.data();
    const bool null_runs = std::string(r.name) == "null runs";
    const scribyte_run *runs = null_runs ? nullptr : r.runs.data();
    // The count makes the null pointer an error: null with a count of 0 is how other tests pass no
    // runs.
    const size_t nruns = null_runs ? 3 : r.runs.size();

    std::string out;
    scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
    EXPECT_EQ(scribyte_draw(&r.options, data, r.size, runs, nruns, &sink), EINVAL);
    EXPECT_EQ(sink.written, 0u);
    EXPECT_EQ(out, "");

    // The same through a window, where the options are good.
    if (scribyte_state_size(&r.options) == 0) continue;
    // Elements of max_align_t give the state its alignment, and the added one rounds the size up.
    // For 100 bytes and elements of 32, 100 / 32 + 1 = 4 elements, or 128 bytes.
    std::vector<max_align_t> state(scribyte_state_size(&r.options) / sizeof(max_align_t) + 1);
    ASSERT_EQ(scribyte_begin(state.data(), state.size() * sizeof(max_align_t), &r.options), 0);
    EXPECT_EQ(scribyte_window(state.data(), data, r.size, runs, nruns, 1, &sink), EINVAL);
    EXPECT_EQ(out, "");
  }
  // The moves form takes any string.
  const scribyte_options moves{16, SCRIBYTE_MOVES, 0, 0};
  // An octal escape takes at most three digits, so "\0337" is the escape character followed by
  // '7'. The table above has the same string refused in the lines form.
  const scribyte_run text[] = {{1, "x"}, {2, "\0337"}};
  std::string out;
  scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
  EXPECT_EQ(scribyte_draw(&moves, bytes.data(), 4, text, 2, &sink), 0);
}

TEST(DrawErrors, BadSinks) {
  const scribyte_options o{16, SCRIBYTE_LINES, 0, 0};
  const char data[] = "abc";
  EXPECT_EQ(scribyte_draw(&o, data, 3, nullptr, 0, nullptr), EINVAL);
  std::string out;
  scribyte_sink both = scribyte_to_callback(append_to_string, &out);
  // The sink now names two destinations, the callback and the stream, and is refused instead of
  // one being picked.
  both.stream = stderr;
  EXPECT_EQ(scribyte_draw(&o, data, 3, nullptr, 0, &both), EINVAL);
  scribyte_sink no_buffer = scribyte_to_buffer(nullptr, 10);
  EXPECT_EQ(scribyte_draw(&o, data, 3, nullptr, 0, &no_buffer), EINVAL);
  EXPECT_EQ(out, "");
}

// A dump longer than its form counts is refused before a byte of it is
// read: the bytes are an inaccessible mapping, so a read would fault.
TEST(DrawErrors, Overflow) {
  // Converted before the addition, since INT_MAX + 1 in int would overflow. The result,
  // 2147483648, is one byte more than the moves form counts.
  const size_t size = size_t{INT_MAX} + 1;
  if (sizeof(size_t) < 8) GTEST_SKIP() << "no room for 2 GiB of address space";
  // MAP_NORESERVE and PROT_NONE take up address space without committing memory for it.
  void *none = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(none, MAP_FAILED);
  const scribyte_options moves{16, SCRIBYTE_MOVES, 0, 0};
  std::string out;
  scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
  EXPECT_EQ(scribyte_draw(&moves, none, size, nullptr, 0, &sink), EOVERFLOW);
  EXPECT_EQ(scribyte_draw(&moves, none, SIZE_MAX, nullptr, 0, &sink), EOVERFLOW);
  // Leaves room for exactly 32 bytes: the first is shown as UINT64_MAX - 31 and the last as
  // UINT64_MAX.
  const scribyte_options top{16, SCRIBYTE_LINES, 0, UINT64_MAX - 31};
  std::vector<max_align_t> state(scribyte_state_size(&top) / sizeof(max_align_t) + 1);
  // The state was sized for `top` but is begun with the moves options first. That works only while
  // the moves form needs no more room, and the assertion stops the test if it ever does.
  ASSERT_EQ(scribyte_begin(state.data(), state.size() * sizeof(max_align_t), &moves), 0);
  // A window that takes the total past INT_MAX.
  const std::vector<unsigned char> row(16, 0x41);
  ASSERT_EQ(scribyte_window(state.data(), row.data(), 16, nullptr, 0, 0, &sink), 0);
  out.clear();
  // 16 bytes are already counted, and 16 + (INT_MAX - 15) is INT_MAX + 1, one too many. Neither
  // window is too long alone, so the total has to be kept in the state.
  EXPECT_EQ(scribyte_window(state.data(), none, size_t{INT_MAX} - 15, nullptr, 0, 1, &sink),
            EOVERFLOW);
  EXPECT_EQ(out, "");

  // Lines: the last offset shown must fit 64 bits.
  ASSERT_EQ(scribyte_begin(state.data(), state.size() * sizeof(max_align_t), &top), 0);
  const std::vector<unsigned char> rows(32, 0x42);
  // These 32 bytes use up the offsets exactly and are accepted; the single byte after them would
  // need offset 2^64.
  EXPECT_EQ(scribyte_window(state.data(), rows.data(), 32, nullptr, 0, 0, &sink), 0);
  out.clear();
  EXPECT_EQ(scribyte_window(state.data(), rows.data(), 1, nullptr, 0, 1, &sink), EOVERFLOW);
  EXPECT_EQ(out, "");
  const scribyte_options late{16, SCRIBYTE_LINES, 0, UINT64_MAX};
  EXPECT_EQ(scribyte_draw(&late, rows.data(), 2, nullptr, 0, &sink), EOVERFLOW);
  // One byte at UINT64_MAX still fits, because the limit applies to the last byte shown and not to
  // the offset after it.
  EXPECT_EQ(scribyte_draw(&late, rows.data(), 1, nullptr, 0, &sink), 0);
  EXPECT_EQ(scribyte_draw(&late, none, size, nullptr, 0, &sink), EOVERFLOW);
  munmap(none, size);
}

// --- Window by window ---------------------------------------------------

class Windows : public ::testing::Test {
 protected:
  // A failed ASSERT_EQ leaves only this helper, and the test goes on. `out_` is not cleared here,
  // so a test that begins a second dump clears it itself.
  void begin(const scribyte_options &o) {
    state_.assign(scribyte_state_size(&o) / sizeof(max_align_t) + 1, max_align_t{});
    ASSERT_EQ(scribyte_begin(state_.data(), state_.size() * sizeof(max_align_t), &o), 0);
  }
  // Each call makes a new sink that appends to `out_`, so only `state_` links one window to the
  // next. Run offsets count from the start of the window, not of the dump.
  int window(const std::string &bytes, bool last,
             const std::vector<scribyte_run> &runs = {}) {
    scribyte_sink sink = scribyte_to_callback(append_to_string, &out_);
    return scribyte_window(state_.data(), bytes.data(), bytes.size(), runs.data(),
                           runs.size(), last, &sink);
  }
  std::vector<max_align_t> state_;
  std::string out_;
};

TEST_F(Windows, SqueezeAcrossWindowsAndTheHeldLastRow) {
  const scribyte_options o{2, SCRIBYTE_LINES, SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE, 0};
  const std::string aa = "aa";
  struct Cut {
    const char *name;
    std::vector<std::string> windows;  // the last one is flagged last
    const char *want;
  };
  // A repeated row at the end of a window can't be settled yet: it is shown if the dump ends there
  // and falls under "*" if more follows. Hence {aa, aa, "", "", ""} shows the row at 2 with no
  // "*", while "aab" after two equal rows puts the rows at 2 and 4 under one "*" and shows the
  // short row at 6.
  const Cut cuts[] = {
      {"a row a window", {aa, aa, aa, aa},
       "0x00000000: 61 61 | aa |\n*\n0x00000006: 61 61 | aa |\n"},
      {"held through empty windows", {aa, aa, "", "", ""},
       "0x00000000: 61 61 | aa |\n0x00000002: 61 61 | aa |\n"},
      {"held, then more", {aa, aa, "", "ab"},
       "0x00000000: 61 61 | aa |\n*\n0x00000004: 61 62 | ab |\n"},
      {"held, then a short row", {aa, aa, "", "aab"},
       "0x00000000: 61 61 | aa |\n*\n0x00000006: 62    | b  |\n"},
      {"empty windows first", {"", "", aa + aa, aa},
       "0x00000000: 61 61 | aa |\n*\n0x00000004: 61 61 | aa |\n"},
      {"only empty windows", {"", "", ""}, ""},
  };
  for (const Cut &cut : cuts) {
    SCOPED_TRACE(cut.name);
    begin(o);
    out_.clear();
    for (size_t i = 0; i < cut.windows.size(); ++i)
      EXPECT_EQ(window(cut.windows[i], i + 1 == cut.windows.size()), 0);
    EXPECT_EQ(out_, cut.want);
  }
}

TEST_F(Windows, RunsCarryOverAndTheLastFlagCloses) {
  // Moves: the closing move and reset come with the last window only.
  const DrawCase c = [] {
    DrawCase d;
    d.width = 4;
    d.bytes.assign(12, 'x');
    // In windows of four bytes the run at 9 lies in the third one, at 9 - 8 = 1, which is the
    // offset given there. The second window gets no runs and must keep the reverse begun at 2.
    d.runs = {{2, "\033[7m"}, {9, ""}};
    return d;
  }();
  const std::string one = draw_one(moves_options(c), c);
  begin(moves_options(c));
  EXPECT_EQ(window("xxxx", false, {{2, "\033[7m"}}), 0);
  EXPECT_EQ(window("xxxx", false), 0);  // still reverse
  // An empty window that isn't the last must add nothing, neither a repeated string nor the
  // closing move.
  const std::string before_last = out_;
  EXPECT_EQ(window("", false), 0);
  EXPECT_EQ(out_, before_last);
  EXPECT_EQ(window("xxxx", true, {{1, ""}}), 0);
  EXPECT_TRUE(out_ == one) << escaped(out_) << "\n" << escaped(one);
  // After the last window the state takes no more.
  EXPECT_EQ(window("xxxx", true), EINVAL);
  EXPECT_EQ(window("", true), EINVAL);
  EXPECT_TRUE(out_ == one);
}

TEST_F(Windows, StateReusedAfterBegin) {
  DrawGenerator gen(8);
  const DrawCase a = gen.make(8, 100, true), b = gen.make(3, 50, true);
  begin(lines_options(a, SCRIBYTE_SQUEEZE));
  // 40 bytes are five whole rows of 8, as a window that isn't the last must hold.
  EXPECT_EQ(window(std::string(a.bytes.begin(), a.bytes.begin() + 40), false), 0);
  // Begun again, with other options, halfway through a dump.
  const scribyte_options ob = lines_options(b, SCRIBYTE_SQUEEZE);
  ASSERT_GE(state_.size() * sizeof(max_align_t), scribyte_state_size(&ob));
  // Called directly and not through begin(), which would fill the state with zeros first. The
  // rows, offset and strings left over from the first dump are still in it, and scribyte_begin()
  // has to make them irrelevant.
  ASSERT_EQ(scribyte_begin(state_.data(), state_.size() * sizeof(max_align_t), &ob), 0);
  out_.clear();
  EXPECT_EQ(window(std::string(b.bytes.begin(), b.bytes.end()), true, b.runs), 0);
  EXPECT_TRUE(out_ == draw_one(ob, b));
  // And once more after the last window.
  ASSERT_EQ(scribyte_begin(state_.data(), state_.size() * sizeof(max_align_t), &ob), 0);
  out_.clear();
  EXPECT_EQ(window(std::string(b.bytes.begin(), b.bytes.end()), true, b.runs), 0);
  EXPECT_TRUE(out_ == draw_one(ob, b));
}

TEST_F(Windows, RefusedWindowsLeaveTheStateAsItWas) {
  DrawCase c;
  c.width = 4;
  c.bytes.assign(12, 'y');
  const scribyte_options o = lines_options(c, SCRIBYTE_SQUEEZE);
  begin(o);
  // The three accepted windows make up the 12 bytes of `c`. Had a refused one in between moved the
  // offset or changed the kept row, the final comparison with the one-call dump would fail.
  EXPECT_EQ(window("yyyy", false), 0);
  EXPECT_EQ(window("yyy", false), EINVAL);           // not whole rows
  EXPECT_EQ(window("yyyyy", false), EINVAL);
  EXPECT_EQ(window("yyyy", false, {{1, "x"}}), EINVAL);  // not SGR
  EXPECT_EQ(window("yyyy", false), 0);
  EXPECT_EQ(window("yyyy", true), 0);
  EXPECT_TRUE(out_ == draw_one(o, c)) << escaped(out_);
}

TEST(DrawState, SizeAndSetUp) {
  const scribyte_options squeezed{64, SCRIBYTE_LINES, SCRIBYTE_SQUEEZE, 0};
  const scribyte_options wider{6400, SCRIBYTE_LINES, SCRIBYTE_SQUEEZE, 0};
  const scribyte_options moves{64, SCRIBYTE_MOVES, 0, 0};
  const scribyte_options bad{64, SCRIBYTE_MOVES, SCRIBYTE_SQUEEZE, 0};
  const size_t need = scribyte_state_size(&squeezed);
  EXPECT_GT(need, 0u);
  EXPECT_GT(scribyte_state_size(&wider), need);  // it keeps a row
  EXPECT_GT(scribyte_state_size(&moves), 0u);
  EXPECT_EQ(scribyte_state_size(&bad), 0u);
  EXPECT_EQ(scribyte_state_size(nullptr), 0u);
  const scribyte_options huge{INT_MAX, SCRIBYTE_LINES, SCRIBYTE_SQUEEZE, 0};
  (void)scribyte_state_size(&huge);  // counted or 0, never wrapped

  std::vector<max_align_t> state(need / sizeof(max_align_t) + 2);
  // One byte less than the stated size is refused, and exactly that size is accepted below, so
  // scribyte_state_size() is the precise limit.
  EXPECT_EQ(scribyte_begin(state.data(), need - 1, &squeezed), EINVAL);
  EXPECT_EQ(scribyte_begin(nullptr, need, &squeezed), EINVAL);
  EXPECT_EQ(scribyte_begin(state.data(), need, &bad), EINVAL);
  EXPECT_EQ(scribyte_begin(state.data(), need, nullptr), EINVAL);
  EXPECT_EQ(scribyte_begin(state.data(), need, &squeezed), 0);

  // A state never begun is refused.
  std::vector<max_align_t> zeros(need / sizeof(max_align_t) + 2);
  std::string out;
  scribyte_sink sink = scribyte_to_callback(append_to_string, &out);
  // The zeros are large enough and aligned, so the refusal must come from their content:
  // scribyte_begin() has to leave something in the state that zeroed memory lacks.
  EXPECT_EQ(scribyte_window(zeros.data(), "ab", 2, nullptr, 0, 1, &sink), EINVAL);
  EXPECT_EQ(scribyte_window(nullptr, "ab", 2, nullptr, 0, 1, &sink), EINVAL);
  EXPECT_EQ(out, "");
}

}  // namespace
