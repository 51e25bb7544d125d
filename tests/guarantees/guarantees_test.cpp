// SPDX-License-Identifier: MIT
// The caller's guarantees: what a call never does, whatever the caller
// passes within its obligations.
//
// Memory the call must not touch is made to fault (an inaccessible page
// right after the buffer or an attribute string, a read-only buffer, an
// attribute pointer into an inaccessible page for pairs that must not be
// read), so a stray access kills the test instead of passing unseen. The
// bytes drawn are compared with the plain model's, or with the exact
// expected text where the output is small enough to write out.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture.hpp"
#include "pairs.hpp"
#include "guarded_memory.hpp"
#include "plain_model.h"
#include "scribyte.h"

namespace {

using scribyte_test::capture_stdout;
using scribyte_test::escaped;
using scribyte_test::GuardedBytes;
using scribyte_test::GuardedString;

using Change = scribyte_test::Pair;

// One call's arguments. Up to four changes; the call always passes a
// fifth, terminal pair behind them, so a list that runs off its end still
// stops at a pair that is never met.
struct Call {
  int len;
  int width;
  int mark;
  std::vector<Change> changes;
};

constexpr int kPairs = 5;

std::vector<Change> padded(const Call &call) {
  std::vector<Change> pairs = call.changes;
  while (pairs.size() < kPairs) pairs.push_back({SCRIBYTE_DEFAULT_ATTR, -1});
  pairs[kPairs - 1].next = -1;
  return pairs;
}

int draw_with(scribyte_test::DumpFunction fn, const void *buf,
              const Call &call) {
  return scribyte_test::call_with_pairs<kPairs>(
      fn, buf, call.len, call.width, call.mark, padded(call).data());
}

int draw(const void *buf, const Call &call) {
  return draw_with(scribyte, buf, call);
}

int draw_plain(const void *buf, const Call &call) {
  return draw_with(plain_scribyte, buf, call);
}

void fill(unsigned char *bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<unsigned char>(i * 37 + 11);
}

// The plain model's output for the call, drawn from a copy of the bytes.
std::string plain_output(const Call &call) {
  const bool rows = call.len > 0 && call.width >= 1;
  std::vector<unsigned char> copy(rows ? call.len : 0);
  fill(copy.data(), copy.size());
  return capture_stdout([&] { draw_plain(copy.data(), call); });
}

#define EXPECT_SAME_BYTES(expected, actual)                          \
  EXPECT_EQ(expected, actual) << "expected: " << escaped(expected)   \
                              << "\nactual:   " << escaped(actual)

// ---------------------------------------------------------------------
// The buffer: nothing past `len` is read, nothing in it is written.

struct BufferCase {
  const char *name;
  Call call;
};

// Test names carry the case name; no need to print the bytes of the case.
void PrintTo(const BufferCase &c, std::ostream *os) { *os << c.name; }

const BufferCase kBufferCases[] = {
    {"OneByte", {1, 16, SCRIBYTE_NO_MARK, {}}},
    {"OneFullRow", {16, 16, SCRIBYTE_NO_MARK, {}}},
    {"RowAndOneByte", {17, 16, SCRIBYTE_NO_MARK, {}}},
    {"WidthOne", {9, 1, SCRIBYTE_NO_MARK, {}}},
    {"OddWidthShortLastRow", {4095, 7, SCRIBYTE_NO_MARK, {}}},
    {"ManyWritesOfTheStackBuffer", {6000, 16, SCRIBYTE_NO_MARK, {}}},
    {"ChangeOnTheLastByte", {33, 16, 32, {{"\033[7m", -1}}}},
    {"ChangesAcrossRows", {100, 16, 0, {{"\033[32m", 20}, {"", 70}, {nullptr, -1}}}},
    {"HugeWidth", {3, INT_MAX, 1, {{"\033[7m", -1}}}},
};

class Buffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(Buffer, EndingRightBeforeAnUnreadablePageIsDrawnWhole) {
  const Call &call = GetParam().call;
  GuardedBytes bytes(call.len);
  fill(bytes.data(), bytes.size());
  const std::string out =
      capture_stdout([&] { EXPECT_EQ(0, draw(bytes.data(), call)); });
  EXPECT_SAME_BYTES(plain_output(call), out);
}

TEST_P(Buffer, ReadOnlyIsDrawnWhole) {
  const Call &call = GetParam().call;
  GuardedBytes bytes(call.len);
  fill(bytes.data(), bytes.size());
  bytes.seal();
  const std::string out =
      capture_stdout([&] { EXPECT_EQ(0, draw(bytes.data(), call)); });
  EXPECT_SAME_BYTES(plain_output(call), out);
}

INSTANTIATE_TEST_SUITE_P(Guarantees, Buffer, ::testing::ValuesIn(kBufferCases),
                         [](const auto &info) { return info.param.name; });

// ---------------------------------------------------------------------
// Attribute strings: read up to their NUL and not one byte further, even
// where short strings are copied in fixed-size blocks.

class AttributeLength : public ::testing::TestWithParam<size_t> {};

TEST_P(AttributeLength, StringEndingRightBeforeAnUnreadablePageIsReadToItsEnd) {
  std::string text;
  for (size_t i = 0; i < GetParam(); ++i)
    text += static_cast<char>(i == 0 ? '\033' : '0' + i % 10);
  const std::string text2 = text + "7m";
  GuardedString first(text);
  GuardedString second(text2);
  // The first change falls on byte 0, the second mid-row, and the run
  // crosses into the next row.
  const Call call{40, 16, 0, {{first.c_str(), 13}, {second.c_str(), -1}}};
  const Call copy{40, 16, 0, {{text.c_str(), 13}, {text2.c_str(), -1}}};
  GuardedBytes bytes(call.len);
  fill(bytes.data(), bytes.size());
  const std::string out =
      capture_stdout([&] { EXPECT_EQ(0, draw(bytes.data(), call)); });
  const std::string expected = capture_stdout([&] { draw_plain(bytes.data(), copy); });
  EXPECT_SAME_BYTES(expected, out);
}

// Around the sizes where the writer changes how it copies a string.
INSTANTIATE_TEST_SUITE_P(Guarantees, AttributeLength,
                         ::testing::Values(0, 1, 2, 7, 15, 16, 30, 31, 32, 33,
                                           34, 63, 64, 65, 4094, 4095, 4096,
                                           4097, 8191, 8192, 8193, 20000));

// ---------------------------------------------------------------------
// Variadic arguments: a pair is read only when its offset is met. The pair
// that must not be read points its attribute into an inaccessible page, so
// using it faults; the expected output is drawn with a harmless string in
// its place.

struct UnreadCase {
  const char *name;
  Call call;  // the pair after `changes` must never be read
  bool buffer_unreadable;  // no byte may be read either
};

// Test names carry the case name; no need to print the bytes of the case.
void PrintTo(const UnreadCase &c, std::ostream *os) { *os << c.name; }

const UnreadCase kUnreadCases[] = {
    {"LenZeroMarkZero", {0, 16, 0, {}}, true},
    {"LenNegative", {-1, 16, 0, {}}, true},
    {"LenMinimum", {INT_MIN, 16, 0, {}}, true},
    {"LenZeroWidthZero", {0, 0, 0, {}}, true},
    {"WidthZero", {5, 0, 0, {}}, true},
    {"WidthNegative", {5, -1, 0, {}}, true},
    {"WidthMinimum", {5, INT_MIN, 0, {}}, true},
    {"LenMaximumWidthZero", {INT_MAX, 0, 0, {}}, true},
    {"MarkNegative", {5, 4, -1, {}}, false},
    {"MarkMinimum", {5, 4, INT_MIN, {}}, false},
    {"MarkAtLen", {5, 4, 5, {}}, false},
    {"MarkPastLen", {5, 4, 6, {}}, false},
    {"MarkMaximum", {5, 4, INT_MAX, {}}, false},
    {"NextAtTheSameByte", {5, 4, 2, {{"\033[7m", 2}}}, false},
    {"NextAtAnEarlierByte", {5, 4, 3, {{"\033[7m", 1}}}, false},
    {"NextAtLen", {5, 4, 1, {{"\033[7m", 4}, {"\033[32m", 5}}}, false},
    {"NextOnTheLastByteThenNegative", {5, 4, 4, {{"\033[7m", -7}}}, false},
};

class Unread : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(Unread, PairThatIsNotMetIsNeverRead) {
  const UnreadCase &c = GetParam();
  GuardedBytes poison(0);  // nothing readable: data() is the guard page
  const char *unreadable = static_cast<const char *>(poison.guard());

  Call call = c.call;
  call.changes.push_back({unreadable, 0});
  Call harmless = c.call;
  harmless.changes.push_back({"\033[9m", 0});

  GuardedBytes bytes(c.buffer_unreadable ? 0 : call.len);
  fill(bytes.data(), bytes.size());
  const void *buf = c.buffer_unreadable ? poison.guard() : bytes.data();
  const std::string out = capture_stdout([&] { EXPECT_EQ(0, draw(buf, call)); });
  EXPECT_SAME_BYTES(plain_output(harmless), out);
}

INSTANTIATE_TEST_SUITE_P(Guarantees, Unread, ::testing::ValuesIn(kUnreadCases),
                         [](const auto &info) { return info.param.name; });

// ---------------------------------------------------------------------
// Widths outside the row geometry, and widths whose columns pass 32 bits:
// the call returns 0 at once, every column written as its exact signed
// decimal value.

struct WidthCase {
  const char *name;
  int len;
  int width;
  std::string expected;
};

// Test names carry the case name; no need to print the bytes of the case.
void PrintTo(const WidthCase &c, std::ostream *os) { *os << c.name; }

std::string closing(const std::string &column) {
  return "\0338\033[" + column + "C\033[0m";
}

const WidthCase kWidthCases[] = {
    {"LenZeroWidthSixteen", 0, 16, closing("78")},
    {"LenZeroWidthZero", 0, 0, closing("14")},
    {"LenNegativeWidthMinusFour", -1, -4, closing("-2")},
    {"WidthZero", 5, 0, closing("14")},
    {"WidthMinusOne", 5, -1, closing("10")},
    {"WidthMinusThree", 5, -3, closing("2")},
    {"WidthMinusFour", 5, -4, closing("-2")},
    {"WidthMinimum", 5, INT_MIN, closing("-8589934578")},
    {"LenAndWidthMinimum", INT_MIN, INT_MIN, closing("-8589934578")},
    {"LenZeroWidthMaximum", 0, INT_MAX, closing("8589934602")},
    // The last width whose closing column fits in 32 bits, and the first
    // that does not.
    {"LenZeroClosingAtIntMax", 0, 536870908, closing("2147483646")},
    {"LenZeroClosingPastIntMax", 0, 536870909, closing("2147483650")},
    {"WidthMaximumOneByte", 1, INT_MAX,
     "\0337\033[0;31m0x00000000:\0338\033[6442450952C"
     "\033[0;31m | \033[2147483647C |"
     "\0338\033[12C\033[1;34mFF \0338\033[6442450955C\033[1;34m."
     "\0338\033[8589934602C\033[0m"},
    // The character column gains a digit within the row.
    {"CharacterColumnGainsADigit", 3, 333333328,
     "\0337\033[0;31m0x00000000:\0338\033[999999995C"
     "\033[0;31m | \033[333333328C |"
     "\0338\033[12C\033[1;34mFF \0338\033[999999998C\033[1;34m."
     "\0338\033[15C\033[1;34m20 \0338\033[999999999C\033[1;34m "
     "\0338\033[18C\033[1;34m7E \0338\033[1000000000C\033[1;34m~"
     "\0338\033[1333333326C\033[0m"},
};

class Width : public ::testing::TestWithParam<WidthCase> {};

TEST_P(Width, ReturnsZeroWithTheExactColumns) {
  const WidthCase &c = GetParam();
  const unsigned char bytes[] = {0xFF, 0x20, 0x7E, 0x00, 0x41};
  const void *buf = c.len > 0 && c.width >= 1 ? bytes : nullptr;
  int result = -1;
  const std::string out = capture_stdout(
      [&] { result = scribyte(buf, c.len, c.width, SCRIBYTE_NO_MARK); });
  EXPECT_EQ(0, result);
  EXPECT_SAME_BYTES(c.expected, out);
}

INSTANTIATE_TEST_SUITE_P(Guarantees, Width, ::testing::ValuesIn(kWidthCases),
                         [](const auto &info) { return info.param.name; });

// Huge widths with rows drawn, where the columns pass 2^31 (and 2^32) at
// different cells; compared with the plain model, which formats each
// column on its own.
class HugeWidth : public ::testing::TestWithParam<int> {};

TEST_P(HugeWidth, ColumnsPastThirtyTwoBitsMatchThePlainModel) {
  const Call call{6, GetParam(), 2, {{"\033[7m", 4}, {"", -1}}};
  GuardedBytes bytes(call.len);
  fill(bytes.data(), bytes.size());
  const std::string out =
      capture_stdout([&] { EXPECT_EQ(0, draw(bytes.data(), call)); });
  EXPECT_SAME_BYTES(plain_output(call), out);
}

INSTANTIATE_TEST_SUITE_P(Guarantees, HugeWidth,
                         ::testing::Values(536870909, 715827876, 715827877,
                                           715827878, 715827879, 1431655761,
                                           1431655762, INT_MAX - 1, INT_MAX));

// ---------------------------------------------------------------------
// The stream is never flushed: a fully buffered stream into a pipe keeps
// the whole dump in its buffer until the caller flushes it.

class NeverFlushes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, pipe(fds_));
    // Neither end blocks: a flush into a full pipe fails instead of
    // hanging the test, and the check below still sees the bytes that got
    // through.
    ASSERT_EQ(0, fcntl(fds_[0], F_SETFL, O_NONBLOCK));
    ASSERT_EQ(0, fcntl(fds_[1], F_SETFL, O_NONBLOCK));
    stream_ = fdopen(fds_[1], "w");
    ASSERT_NE(nullptr, stream_);
    buffer_.resize(4 << 20);
    ASSERT_EQ(0, setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size()));
  }
  void TearDown() override {
    if (stream_ != nullptr) fclose(stream_);
    close(fds_[0]);
  }

  // Whatever is in the pipe now, without waiting.
  std::string in_pipe_now() { return scribyte_test::read_until_end(fds_[0]); }

  // Closes the stream (which flushes it) while a reader takes everything
  // up to the end of the pipe.
  std::string close_and_read_all() {
    fcntl(fds_[0], F_SETFL, 0);
    fcntl(fds_[1], F_SETFL, 0);
    std::string got;
    std::thread reader([&] { got = scribyte_test::read_until_end(fds_[0]); });
    fclose(stream_);
    stream_ = nullptr;
    reader.join();
    return got;
  }

  int fds_[2] = {-1, -1};
  FILE *stream_ = nullptr;
  std::vector<char> buffer_;
};

TEST_F(NeverFlushes, DumpStaysInAFullyBufferedStreamUntilTheCallerFlushes) {
  const std::string long_attr = "\033[" + std::string(5000, '1') + "m";
  const Call calls[] = {
      {0, 16, SCRIBYTE_NO_MARK, {}},
      {40, 16, SCRIBYTE_NO_MARK, {}},
      {3000, 16, 0, {{"\033[7m", 1000}, {"", -1}}},  // several stack buffers
      {30, 8, 2, {{long_attr.c_str(), -1}}},  // written past the stack buffer
  };
  std::string expected;
  FILE *saved = stdout;
  stdout = stream_;
  for (const Call &call : calls) {
    GuardedBytes bytes(call.len > 0 ? call.len : 0);
    fill(bytes.data(), bytes.size());
    draw(bytes.data(), call);
    expected += plain_output(call);
  }
  stdout = saved;
  EXPECT_EQ(0u, in_pipe_now().size()) << "the library flushed standard output";
  const std::string got = close_and_read_all();
  EXPECT_EQ(expected.size(), got.size());
  EXPECT_TRUE(expected == got) << "the flushed bytes differ from the dumps";
}

}  // namespace
