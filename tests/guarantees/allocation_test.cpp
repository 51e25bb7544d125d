// SPDX-License-Identifier: MIT
// No heap allocation happens during a call.
//
// Every malloc, calloc and realloc of the process is counted while a call
// runs. Standard output is a memory stream over a fixed array with its
// own fixed buffer, written to once before counting, so that the stream
// itself has nothing left to allocate: any count is the library's.
//
// A plain build replaces the three functions for the whole program and
// forwards to the C library's allocator; a sanitizer build, whose runtime
// owns malloc, counts through the sanitizer's allocation hook instead.
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.hpp"
#include "plain_model.h"
#include "lines_model.h"
#include "scribyte.h"
#include "scribyte_draw.h"

namespace {
volatile bool counting = false;
volatile long allocations = 0;

void note_allocation() {
  if (counting) allocations = allocations + 1;
}
}  // namespace

#ifdef SCRIBYTE_SANITIZED
// Part of every sanitizer runtime's interface (declared here: not every
// compiler installs the header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, size_t),
    void (*free_hook)(const volatile void *));

namespace {
void on_malloc(const volatile void *, size_t) { note_allocation(); }
void on_free(const volatile void *) {}
const bool hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}  // namespace

#else

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t size) {
  note_allocation();
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  note_allocation();
  return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size) {
  note_allocation();
  return __libc_realloc(p, size);
}
}

namespace {
const bool hooks_installed = true;
}  // namespace

#endif

namespace {

using scribyte_test::capture_stdout;

// Counts what `body` allocates.
template <typename F>
long allocations_during(F &&body) {
  allocations = 0;
  counting = true;
  body();
  counting = false;
  return allocations;
}

// Standard output pointed at a fixed array through a fixed stream buffer.
class QuietStdout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hooks_installed) << "the allocation hook could not be set";
    sink_.assign(8 << 20, '\0');
    stream_ = fmemopen(sink_.data(), sink_.size(), "w");
    ASSERT_NE(nullptr, stream_);
    stream_buffer_.resize(64 << 10);
    ASSERT_EQ(0, setvbuf(stream_, stream_buffer_.data(), _IOFBF,
                         stream_buffer_.size()));
    saved_ = stdout;
    stdout = stream_;
    std::fputs("warm", stdout);  // the stream's first write is done
    std::fflush(stdout);
  }
  void TearDown() override {
    stdout = saved_;
    if (stream_ != nullptr) std::fclose(stream_);
  }

  // What the stream has taken since SetUp.
  std::string written() {
    std::fflush(stream_);
    const long end = std::ftell(stream_);
    return std::string(sink_.data() + 4, static_cast<size_t>(end - 4));
  }

  std::vector<char> sink_;
  std::vector<char> stream_buffer_;
  FILE *stream_ = nullptr;
  FILE *saved_ = nullptr;
};

TEST_F(QuietStdout, CountsAnAllocationMadeWhileCounting) {
  void *volatile p = nullptr;
  EXPECT_EQ(1, allocations_during([&] { p = std::malloc(16); }));
  std::free(p);
}

struct AllocationCase {
  const char *name;
  int len;
  int width;
  int mark;
  const char *attr;  // the one change, taken at `mark`
};

// Test names carry the case name; no need to print the bytes of the case.
void PrintTo(const AllocationCase &c, std::ostream *os) { *os << c.name; }

const std::string kLongAttr = "\033[" + std::string(6000, '1') + "m";
const std::string kMidAttr = "\033[" + std::string(200, '1') + "m";

const AllocationCase kCases[] = {
    {"Small", 40, 16, SCRIBYTE_NO_MARK, nullptr},
    {"ManyStackBuffers", 20000, 16, SCRIBYTE_NO_MARK, nullptr},
    {"ShortAttribute", 100, 16, 3, "\033[7m"},
    {"NullAttribute", 100, 16, 0, nullptr},
    {"MidSizeAttribute", 100, 16, 3, kMidAttr.c_str()},
    {"AttributeLargerThanTheStackBuffer", 100, 16, 3, kLongAttr.c_str()},
    {"LenZero", 0, 16, 0, nullptr},
    {"WidthZero", 5, 0, 0, nullptr},
    {"WidthMaximum", 50, INT_MAX, 10, "\033[7m"},
};

class Allocation : public QuietStdout,
                   public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(Allocation, CallAllocatesNothing) {
  const AllocationCase &c = GetParam();
  std::vector<unsigned char> bytes(c.len > 0 ? c.len : 0);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(i * 7);
  int result = -1;
  EXPECT_EQ(0, allocations_during([&] {
              result = scribyte(bytes.data(), c.len, c.width, c.mark, c.attr,
                                SCRIBYTE_END);
            }));
  EXPECT_EQ(0, result);

  // The call did draw: the stream holds the plain model's bytes.
  const std::string out = written();
  stdout = saved_;
  const std::string expected = capture_stdout([&] {
    plain_scribyte(bytes.data(), c.len, c.width, c.mark, c.attr, SCRIBYTE_END);
  });
  EXPECT_TRUE(expected == out) << "the dump differs from the plain model's";
}

INSTANTIATE_TEST_SUITE_P(Guarantees, Allocation, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return info.param.name; });

// The draw library allocates nothing either, into any sink, in one call
// or window by window, in every form.
struct FixedText {
  std::vector<char> bytes = std::vector<char>(4 << 20);
  size_t size = 0;
};
int keep_fixed(void *ctx, const char *bytes, size_t n) {
  FixedText &t = *static_cast<FixedText *>(ctx);
  if (n > t.bytes.size() - t.size) return 1;
  std::memcpy(t.bytes.data() + t.size, bytes, n);
  t.size += n;
  return 0;
}

TEST_F(QuietStdout, DrawLibraryAllocatesNothing) {
  std::vector<unsigned char> bytes(20000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(i < 8000 ? 0x41 : i * 7);
  const std::string long_sgr = "\033[" + std::string(6000, '1') + "m";
  const scribyte_run runs[] = {{3, "\033[7m"},  {70, ""},
                               {100, long_sgr.c_str()}, {140, "\033[0;32m"},
                               {9000, "\033[1m\033[4m"}};
  const scribyte_options forms[] = {{16, SCRIBYTE_LINES, 0, 0},
                                    {16, SCRIBYTE_LINES, SCRIBYTE_SQUEEZE, 0},
                                    {7, SCRIBYTE_LINES, SCRIBYTE_PLAIN, 0xFFFFFF00},
                                    {300, SCRIBYTE_LINES, SCRIBYTE_SQUEEZE, 0},
                                    {16, SCRIBYTE_HTML, 0, 0},
                                    {9, SCRIBYTE_HTML, SCRIBYTE_SQUEEZE | SCRIBYTE_PLAIN, 0},
                                    {16, SCRIBYTE_MOVES, 0, 0},
                                    {3000, SCRIBYTE_MOVES, 0, 0}};
  std::vector<char> buffer(8 << 20);
  FixedText text;
  alignas(16) static unsigned char state[1 << 16];
  for (const scribyte_options &o : forms) {
    SCOPED_TRACE("width " + std::to_string(o.width));
    ASSERT_LE(scribyte_state_size(&o), sizeof state);
    int results[4] = {-1, -1, -1, -1};
    scribyte_sink into = scribyte_to_buffer(buffer.data(), buffer.size());
    text.size = 0;
    scribyte_sink callback = scribyte_to_callback(keep_fixed, &text);
    scribyte_sink stream = scribyte_to_stream(stdout);
    EXPECT_EQ(0, allocations_during([&] {
                results[0] = scribyte_draw(&o, bytes.data(), bytes.size(), runs, 5, &into);
                results[1] = scribyte_draw(&o, bytes.data(), bytes.size(), runs, 5, &callback);
                results[2] = scribyte_draw(&o, bytes.data(), 500, runs, 5, &stream);
                results[3] = scribyte_begin(state, sizeof state, &o);
                const size_t half = 9000 / static_cast<size_t>(o.width) * static_cast<size_t>(o.width);
                if (results[3] == 0)
                  results[3] = scribyte_window(state, bytes.data(), half, runs, 4, 0, &callback);
                const scribyte_run rest[] = {{runs[4].offset - half, runs[4].attr}};
                if (results[3] == 0)
                  results[3] = scribyte_window(state, bytes.data() + half, bytes.size() - half,
                                               rest, 1, 1, &callback);
              }));
    const std::string out = written();
    stdout = saved_;
    for (int r : results) EXPECT_EQ(r, 0);
    // The calls did draw: the callback got the dump twice, once whole and
    // once window by window, and the stream its first 500 bytes.
    ASSERT_EQ(text.size, 2 * into.written);
    EXPECT_EQ(std::memcmp(text.bytes.data(), buffer.data(), into.written), 0);
    EXPECT_EQ(std::memcmp(text.bytes.data() + into.written, buffer.data(), into.written), 0);
    EXPECT_GT(out.size(), 0u);
    stdout = stream_;
  }
}

}  // namespace
