// SPDX-License-Identifier: MIT
// The C++ wrapper: each dump must write exactly the bytes of the scribyte()
// call it stands for, each lines() string must be the lines model's, and a
// misuse must be refused before anything is written.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if __cplusplus >= 202002L
#include <span>
#endif

#include "capture.hpp"
#include "lines_model.h"
#include "scribyte.hpp"

namespace {

using scribe::run;
using scribyte_test::capture_stdout;
using scribyte_test::escaped;

constexpr const char *kDefault = SCRIBYTE_DEFAULT_ATTR;
constexpr const char *kReverse = "\033[7m";
constexpr const char *kGreen = "\033[32m";
constexpr const char *kRed = "\033[31m";

// 40 bytes: two full rows of 16 and a short third one, with bytes that
// draw as themselves and bytes that draw as '.'.
constexpr char kLiteral[] = "GET /index.html HTTP/1.1\r\n\0\x01\x7f\x80\xff~ tail!!!";
// Counts the NUL inside the literal but not the one that ends it, which the assertion below takes
// off with its minus 1.
constexpr int kSize = 40;
static_assert(sizeof kLiteral - 1 == kSize);
// The length has to be given: built from the pointer alone, the string would stop at the NUL after
// "\r\n" and hold 26 bytes instead of 40.
const std::string kBytes(kLiteral, kSize);
const void *const kData = kBytes.data();

// Both calls are stored unrun, so that the test can capture the output of each one separately.
struct Case {
  const char *name;
  std::function<void()> wrapped;  // the wrapper call
  std::function<void()> direct;   // the scribyte() call it stands for
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name instead
// of as raw object bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class WrapperCall : public ::testing::TestWithParam<Case> {};

// The escaped comparison comes first to give a readable failure message; the raw one still decides
// if two different outputs should escape to the same text.
TEST_P(WrapperCall, WritesTheBytesOfTheCallItStandsFor) {
  const std::string want = capture_stdout(GetParam().direct);
  const std::string got = capture_stdout(GetParam().wrapped);
  EXPECT_EQ(escaped(got), escaped(want));
  EXPECT_EQ(got, want);
}

// The direct calls end their lists with -1, or pass SCRIBYTE_NO_MARK where no run takes effect.
// The wrapper calls carry no end mark, so a new case must spell it out on the direct side.
const Case kCalls[] = {
    {"no_runs",
     [] { scribe::dump(kData, kSize, 16); },
     [] { scribyte(kData, kSize, 16, SCRIBYTE_NO_MARK); }},
    {"no_runs_width_7",
     [] { scribe::dump(kData, kSize, 7); },
     [] { scribyte(kData, kSize, 7, SCRIBYTE_NO_MARK); }},
    {"no_bytes",
     [] { scribe::dump(kData, 0, 16); },
     [] { scribyte(kData, 0, 16, SCRIBYTE_NO_MARK); }},
    {"no_bytes_with_a_run",
     [] { scribe::dump(kData, 0, 16, run{0, kReverse}); },
     [] { scribyte(kData, 0, 16, SCRIBYTE_NO_MARK); }},
    {"one_run_from_the_first_byte",
     [] { scribe::dump(kData, kSize, 16, run{0, kReverse}); },
     [] { scribyte(kData, kSize, 16, 0, kReverse, -1); }},
    {"a_run_then_back_to_the_default",
     [] { scribe::dump(kData, kSize, 16, run{4, kReverse}, run{8, kDefault}); },
     [] { scribyte(kData, kSize, 16, 4, kReverse, 8, kDefault, -1); }},
    {"runs_across_rows_and_an_empty_attribute",
     [] {
       // Rows start at 0, 16 and 32, so the run from 10 to 19 crosses the first row break and the
       // one from 20 to 32 crosses the second.
       scribe::dump(kData, kSize, 16, run{10, kGreen}, run{20, kReverse},
                    run{33, ""});
     },
     [] { scribyte(kData, kSize, 16, 10, kGreen, 20, kReverse, 33, "", -1); }},
    {"a_run_on_the_last_byte",
     [] { scribe::dump(kData, kSize, 16, run{39, kRed}); },
     [] { scribyte(kData, kSize, 16, 39, kRed, -1); }},
    {"a_run_at_the_size_is_never_met",
     [] { scribe::dump(kData, kSize, 16, run{40, kRed}); },
     [] { scribyte(kData, kSize, 16, SCRIBYTE_NO_MARK); }},
    {"runs_past_the_size_end_the_list",
     [] {
       // Offsets 41 and max / 2 both lie past the 40 bytes, and with a 64-bit size_t the second
       // does not fit an int. The expected call therefore stops after the run at 4.
       scribe::dump(kData, kSize, 16, run{4, kRed}, run{41, kGreen},
                    run{std::numeric_limits<std::size_t>::max() / 2, kReverse});
     },
     [] { scribyte(kData, kSize, 16, 4, kRed, -1); }},
    {"a_null_attribute_draws_as_empty",
     [] { scribe::dump(kData, kSize, 16, run{4, nullptr}); },
     [] { scribyte(kData, kSize, 16, 4, "", -1); }},
    {"width_1",
     [] { scribe::dump(kData, 5, 1, run{1, kGreen}, run{3, kReverse}); },
     [] { scribyte(kData, 5, 1, 1, kGreen, 3, kReverse, -1); }},
    {"offsets_of_every_integer_type",
     [] {
       // Five integer types in one call: short, unsigned, long, unsigned long long and size_t. The
       // offsets are consecutive, so a mistake in one of them shows on its own byte.
       scribe::dump(kData, kSize, 16, run{short{1}, kRed}, run{2u, kGreen},
                    run{3L, kReverse}, run{4ULL, ""},
                    run{std::size_t{5}, kDefault});
     },
     [] {
       // These are plain int literals because variadic arguments are not converted to the type the
       // callee reads; a wider one could upset the pairs after it.
       scribyte(kData, kSize, 16, 1, kRed, 2, kGreen, 3, kReverse, 4, "", 5,
                kDefault, -1);
     }},
    // Enough pairs that most are passed on the stack, in order.
    {"fourteen_runs",
     [] {
       // One distinct letter per run instead of an escape sequence, so a lost or swapped pair
       // changes the output visibly. At width 8, offsets 8 and 16 also put a run at the start of a
       // row.
       scribe::dump(kData, kSize, 8, run{0, "a"}, run{3, "b"}, run{5, "c"},
                    run{8, "d"}, run{9, "e"}, run{13, "f"}, run{16, "g"},
                    run{17, "h"}, run{21, "i"}, run{25, "j"}, run{28, "k"},
                    run{30, "l"}, run{36, "m"}, run{39, "n"});
     },
     [] {
       scribyte(kData, kSize, 8, 0, "a", 3, "b", 5, "c", 8, "d", 9, "e", 13,
                "f", 16, "g", 17, "h", 21, "i", 25, "j", 28, "k", 30, "l", 36,
                "m", 39, "n", -1);
     }},
};

// The case name becomes the end of the test's name, so names in the table must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dump, WrapperCall, ::testing::ValuesIn(kCalls),
                         [](const auto &info) { return std::string(info.param.name); });

// Every contiguous byte container gives the same dump as the pointer form.
template <typename Bytes>
std::string dump_of(const Bytes &bytes) {
  // The runs at 2 and 6 must stay the same as those in the expected call of the test below, which
  // compares every container with that one output.
  return capture_stdout([&] {
    scribe::dump(bytes, 16, run{2, kReverse}, run{6, kDefault});
  });
}

TEST(WrapperContainers, DrawTheirBytesLikeThePointerForm) {
  const std::string want = capture_stdout([] {
    scribyte(kData, kSize, 16, 2, kReverse, 6, kDefault, -1);
  });
  std::vector<unsigned char> uchars(kBytes.begin(), kBytes.end());
  // As signed chars, the bytes 0x80 and 0xFF are -128 and -1, so a sign carried into the hex
  // digits would show here.
  std::vector<signed char> schars(kBytes.begin(), kBytes.end());
  std::vector<std::byte> bytes;
  // std::byte has no implicit conversion from char, so the bytes are cast one at a time instead of
  // being copied through the range constructor.
  for (char c : kBytes) bytes.push_back(static_cast<std::byte>(c));
  std::array<char, kSize> array{};
  for (int i = 0; i < kSize; ++i) array[i] = kBytes[i];

  EXPECT_EQ(dump_of(std::string_view(kBytes)), want) << "std::string_view";
  EXPECT_EQ(dump_of(kBytes), want) << "std::string";
  EXPECT_EQ(dump_of(uchars), want) << "std::vector<unsigned char>";
  EXPECT_EQ(dump_of(schars), want) << "std::vector<signed char>";
  EXPECT_EQ(dump_of(bytes), want) << "std::vector<std::byte>";
  EXPECT_EQ(dump_of(array), want) << "std::array<char, 40>";
#if __cplusplus >= 202002L
  EXPECT_EQ(dump_of(std::span<const unsigned char>(uchars)), want) << "std::span";
  // A fixed-extent span is a type of its own, with the size in the type, so it tests the container
  // overload separately from the dynamic span above.
  EXPECT_EQ(dump_of(std::span<const std::byte, kSize>(bytes.data(), kSize)), want)
      << "std::span of fixed extent";
#endif
}

// data() of an empty vector may be null, so the expected call passes null with size 0: with no
// bytes, the pointer must make no difference.
TEST(WrapperContainers, AnEmptyContainerDrawsOnlyTheClosing) {
  const std::vector<unsigned char> empty;
  EXPECT_EQ(capture_stdout([&] { scribe::dump(empty, 16); }),
            capture_stdout([] { scribyte(nullptr, 0, 16, SCRIBYTE_NO_MARK); }));
}

// Refusals: each is thrown before the call, so nothing reaches the stream.
// A size too large for an int is never read: the call does not happen.
struct HugeBytes {
  const unsigned char *data() const { return reinterpret_cast<const unsigned char *>("x"); }
  // The conversion to size_t comes before the addition, since INT_MAX + 1 would overflow as an
  // int. The result, 2147483648, is the number the refusal message must name.
  std::size_t size() const { return std::size_t{INT_MAX} + 1; }
};

// Catches inside the capture, so the output written before the throw can still be examined. With
// no exception the message stays empty and the first check fails; an exception of an unrelated
// type is not caught here. The words need only be a part of the message.
template <typename Exception>
void expect_refused(const std::function<void()> &call, const char *words) {
  std::string message;
  const std::string written = capture_stdout([&] {
    try {
      call();
    } catch (const Exception &e) {
      message = e.what();
    }
  });
  EXPECT_NE(message, "") << "no exception of the expected type";
  EXPECT_NE(message.find(words), std::string::npos) << message;
  EXPECT_EQ(escaped(written), "");
}

TEST(WrapperRefuses, SizesAnIntCannotCount) {
  expect_refused<std::length_error>(
      [] { scribe::dump(kData, std::size_t{INT_MAX} + 1, 16); }, "2147483648 bytes");
  expect_refused<std::length_error>(
      [] { scribe::dump(HugeBytes{}, 16, run{0, kRed}); }, "2147483648 bytes");
  // This is the largest size_t, whose digits depend on the width of the type, so just the word is
  // looked for.
  expect_refused<std::length_error>(
      [] { scribe::dump(kData, static_cast<std::size_t>(-1), 16); }, "bytes");
}

// Equal offsets are refused as well as falling ones. The message numbers the runs from 0, so "run
// 1" is the second one passed.
TEST(WrapperRefuses, OffsetsThatDoNotIncrease) {
  expect_refused<std::invalid_argument>(
      [] { scribe::dump(kData, kSize, 16, run{4, kRed}, run{4, kGreen}); },
      "offsets must increase");
  expect_refused<std::invalid_argument>(
      [] { scribe::dump(kData, kSize, 16, run{8, kRed}, run{4, kGreen}); },
      "run 1 at offset 4 does not follow run 0 at offset 8");
  // Out of order late in the list, and past the size: still refused.
  expect_refused<std::invalid_argument>(
      [] {
        // The run at 90 is already past the 40 bytes, yet 50 is still compared with it: the order
        // check must cover runs that would not be drawn.
        scribe::dump(kData, kSize, 16, run{1, kRed}, run{2, kGreen},
                     run{90, kRed}, run{50, kGreen});
      },
      "run 3 at offset 50");
}

// An offset of -1 is also what ends a list in the C form, so if it were passed on, the run would
// vanish without an error.
TEST(WrapperRefuses, NegativeOffsets) {
  expect_refused<std::invalid_argument>(
      [] { scribe::dump(kData, kSize, 16, run{-1, kRed}); }, "negative offset -1");
  expect_refused<std::invalid_argument>(
      [] {
        // A type wider than int: the sign has to be checked before any conversion to an unsigned
        // type, where -5 would become a huge offset.
        const long long at = -5;
        scribe::dump(kData, kSize, 16, run{at, kRed});
      },
      "negative offset -5");
}

TEST(WrapperRefuses, WidthsBelowOne) {
  expect_refused<std::invalid_argument>([] { scribe::dump(kData, kSize, 0); },
                                        "width 0");
  expect_refused<std::invalid_argument>(
      [] { scribe::dump(kBytes, -3, run{0, kRed}); }, "width -3");
  // Even with nothing to draw: the width is checked first.
  expect_refused<std::invalid_argument>([] { scribe::dump(kData, 0, 0); },
                                        "width 0");
}

// An empty container may also hand over a null pointer, so it is the size of 3 that makes this one
// an error.
TEST(WrapperRefuses, NullDataWithBytes) {
  expect_refused<std::invalid_argument>(
      [] { scribe::dump(nullptr, 3, 16); }, "null data");
}

// Arrays: a string literal is its characters without the terminating NUL,
// NULs inside included; any other array of bytes is all of its bytes.
TEST(WrapperArrays, LiteralsAndArrays) {
  // The literal's array has six elements, and the last, the terminating NUL, must not be drawn;
  // hence 5 in the expected call.
  EXPECT_EQ(capture_stdout([] { scribe::dump("GET /", 16, run{4, kReverse}); }),
            capture_stdout([] { scribyte("GET /", 5, 16, 4, kReverse, -1); }));
  // Three bytes, from an array of four: a length taken with strlen would stop after the "a" and
  // give 1.
  EXPECT_EQ(capture_stdout([] { scribe::dump("a\0b", 16); }),
            capture_stdout([] { scribyte("a\0b", 3, 16, SCRIBYTE_NO_MARK); }));
  EXPECT_EQ(capture_stdout([] { scribe::dump("", 16); }),
            capture_stdout([] { scribyte("", 0, 16, SCRIBYTE_NO_MARK); }));
  // The closing zeros are data here: an array of unsigned char is not taken for a literal, so all
  // four bytes are drawn.
  static const unsigned char bytes[4] = {1, 2, 0, 0};
  EXPECT_EQ(capture_stdout([] { scribe::dump(bytes, 16); }),
            capture_stdout([] { scribyte(bytes, 4, 16, SCRIBYTE_NO_MARK); }));
  // Ends in a NUL like a literal, but its elements are not const, so it counts as a buffer and the
  // NUL is drawn as a third byte.
  char buffer[3] = {'x', 'y', '\0'};
  EXPECT_EQ(capture_stdout([&] { scribe::dump(buffer, 16); }),
            capture_stdout([&] { scribyte(buffer, 3, 16, SCRIBYTE_NO_MARK); }));
  // A const char array without a NUL at its end is no literal.
  static const char tag[4] = {'A', 'B', 'C', 'D'};
  EXPECT_EQ(capture_stdout([] { scribe::dump(tag, 16); }),
            capture_stdout([] { scribyte(tag, 4, 16, SCRIBYTE_NO_MARK); }));
  static const std::byte raw[2] = {std::byte{0xFF}, std::byte{0}};
  EXPECT_EQ(capture_stdout([] { scribe::dump(raw, 16); }),
            capture_stdout([] { scribyte(raw, 2, 16, SCRIBYTE_NO_MARK); }));
}

// lines(): the lines model's bytes for each of its options.
std::string model(const void *data, std::size_t size, int width, std::uint64_t offset,
                  std::vector<scribyte_run> runs, bool plain, bool squeeze) {
  char *out = nullptr;
  std::size_t n = 0;
  FILE *memory = open_memstream(&out, &n);
  plain_lines(memory, data, size, width, offset, runs.data(), runs.size(), plain, squeeze);
  // open_memstream settles the pointer and the size on a flush or close, so the stream is closed
  // before they are read. The buffer then belongs to the caller, who copies and frees it.
  std::fclose(memory);
  std::string bytes(out, n);
  std::free(out);
  return bytes;
}

// The options are given in the order width, colour, squeeze, offset. The second is the reverse of
// the model's plain argument: {16, false} is compared with plain set to true.
TEST(WrapperLines, EachOptionDrawsTheLinesOfTheDump) {
  // The 48 equal bytes make three identical rows at width 16, which gives the squeeze option
  // repeated rows to work on.
  const std::string repeated = std::string(48, 'z') + kBytes;
  EXPECT_EQ(scribe::lines(kBytes, {16}), model(kData, kSize, 16, 0, {}, false, false));
  EXPECT_EQ(scribe::lines(kData, kSize, {7}), model(kData, kSize, 7, 0, {}, false, false));
  EXPECT_EQ(scribe::lines(kBytes, {16, false}), model(kData, kSize, 16, 0, {}, true, false));
  EXPECT_EQ(scribe::lines(repeated, {16, true, true}),
            model(repeated.data(), repeated.size(), 16, 0, {}, false, true));
  // The first row starts just below a 33-bit boundary, and the second, 16 bytes on, is at
  // 0x200000000, so the offset must be carried in more than 32 bits.
  EXPECT_EQ(scribe::lines(kBytes, {16, false, false, 0x1FFFFFFF0}),
            model(kData, kSize, 16, 0x1FFFFFFF0, {}, true, false));
  // The model gets the null attribute as an empty string, and the run at 41, past the 40 bytes, is
  // handed to it unchanged.
  EXPECT_EQ(scribe::lines(kBytes, {16}, run{3, kReverse}, run{20, nullptr}, run{41, kRed}),
            model(kData, kSize, 16, 0, {{3, kReverse}, {20, ""}, {41, kRed}}, false, false));
  EXPECT_EQ(scribe::lines("Hi!", {4, false}), "0x00000000: 48 69 21    | Hi!  |\n");
  // No bytes give no row at all, unlike dump, which still writes its closing for an empty
  // container.
  EXPECT_EQ(scribe::lines(std::string_view(), {16}), "");
  // The last byte may be shown at 2^64 - 1.
  EXPECT_EQ(scribe::lines("ab", {16, false, false, UINT64_MAX - 1}),
            "0xFFFFFFFFFFFFFFFE: 61 62                                           | ab               |\n");
}

TEST(WrapperLines, Refusals) {
  // The attribute is ESC followed by "7", which saves the cursor and is not a colour or style
  // sequence. An octal escape takes at most three digits, so the 7 is a character of its own.
  expect_refused<std::invalid_argument>(
      [] { (void)scribe::lines(kBytes, {16}, run{2, "\0337"}); }, "SGR");
  expect_refused<std::invalid_argument>(
      [] { (void)scribe::lines(kBytes, {0}); }, "width 0");
  expect_refused<std::invalid_argument>(
      [] { (void)scribe::lines(nullptr, 3, {16}); }, "null data");
  expect_refused<std::invalid_argument>(
      [] { (void)scribe::lines(kBytes, {16}, run{5, kRed}, run{5, kGreen}); },
      "offsets must increase");
  // Starting at 2^64 - 2, "a" and "b" take the last two offsets and "c" would need 2^64, one more
  // than 64 bits can hold.
  expect_refused<std::overflow_error>(
      [] { (void)scribe::lines("abc", {16, true, false, UINT64_MAX - 1}); }, "pass 2^64");
}

// What does not compile: only byte containers and only runs are taken.
template <typename, typename... Args>
struct can_dump_impl : std::false_type {};
// Chosen when the call inside decltype is well formed; otherwise substitution fails quietly and
// the false primary template remains. The call is never run, and a refusal counts here only if
// overload resolution makes it.
template <typename... Args>
struct can_dump_impl<std::void_t<decltype(scribe::dump(std::declval<Args>()...))>,
                     Args...> : std::true_type {};
// Supplies the leading void that the specialization's void_t has to match, so the assertions list
// just the argument types.
template <typename... Args>
constexpr bool can_dump = can_dump_impl<void, Args...>::value;

static_assert(can_dump<const void *, std::size_t, int>);
static_assert(can_dump<const void *, std::size_t, int, run, run>);
static_assert(can_dump<std::vector<unsigned char>, int, run>);
static_assert(can_dump<std::string_view, int>);
static_assert(can_dump<std::array<std::byte, 4>, int>);
// Wider elements: size() counts elements, not bytes.
static_assert(!can_dump<std::vector<int>, int>);
static_assert(!can_dump<std::u16string, int>);
// std::vector<bool> packs its elements as bits and has no data() that points to them.
static_assert(!can_dump<std::vector<bool>, int>);
// Not contiguous.
static_assert(!can_dump<std::list<char>, int>);
// Change lists in the C form are not runs.
static_assert(!can_dump<const void *, std::size_t, int, int, const char *>);
// An offset without a run, then below it a run followed by a bare attribute: neither may slip
// through as part of a list.
static_assert(!can_dump<std::string_view, int, int>);
static_assert(!can_dump<std::string_view, int, run, const char *>);
// The reference keeps the array's length in the type, so this tests the array form and not a
// pointer.
static_assert(can_dump<const char (&)[6], int, run>);
static_assert(can_dump<unsigned char (&)[3], int>);
static_assert(!can_dump<int (&)[3], int>);
// Offsets are integers.
static_assert(std::is_constructible_v<run, int, const char *>);
static_assert(!std::is_constructible_v<run, double, const char *>);
// bool is an integral type in C++, so it has to be excluded separately from the floating-point
// types.
static_assert(!std::is_constructible_v<run, bool, const char *>);
// std::string does not convert to const char * by itself; a caller has to write c_str().
static_assert(!std::is_constructible_v<run, int, std::string>);

}  // namespace
