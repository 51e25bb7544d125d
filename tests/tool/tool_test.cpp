// SPDX-License-Identifier: MIT
// The scribyte tool, run as a user runs it: with --raw its standard output
// must be exactly the bytes of the library call it stands for, plus a line
// feed (nothing at all for empty input); bad input must give a message on
// standard error, nothing on standard output, and the documented exit
// status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "capture.hpp"
#include "fixture_files.hpp"
#include "run_tool.hpp"
#include "scribyte.h"

namespace {

using scribyte_test::capture_stdout;
using scribyte_test::escaped;
using scribyte_test::Result;
using scribyte_test::run_tool;

using scribyte_test::Files;
// Initialising this at namespace scope registers the directory before main runs the tests, and
// gtest then owns the object. The directory exists from SetUp on, so Files::write belongs in test
// bodies; a table built at static initialisation would still see an empty path prefix.
const auto *const kFiles = ::testing::AddGlobalTestEnvironment(new Files);

// 37 bytes over three rows of 16: text, line ends, control bytes, NUL and
// bytes above 0x7F.
constexpr char kLiteral[] = "GET /index.html HTTP/1.1\r\n\0\x01\x7f\x80\xff~ okay";
constexpr int kSize = 37;
// The literal holds a NUL, so its length is stated rather than measured with strlen. sizeof also
// counts the closing NUL, hence the minus one; a changed text with an unchanged kSize does not
// compile.
static_assert(sizeof kLiteral - 1 == kSize);
const std::string kSample(kLiteral, kSize);
// Points into kSample, so it must stay below it: objects of one source file are initialised in the
// order they are defined.
const unsigned char *const kData =
    reinterpret_cast<const unsigned char *>(kSample.data());

// One byte of each class, and neighbours of one class: 0 'A', 1 NUL,
// 2 blank, 3 control, 4 non-ASCII, 5..6 "BB", 7 tab, 8 DEL.
constexpr char kClassLiteral[] = "A\0 \x01\x80" "BB\t\x7f";
// The literal is split before "BB" because a hex escape takes every hex digit that follows, and B
// is one: "\x80BB" would be a single escape.
static_assert(sizeof kClassLiteral - 1 == 9);
const std::string kClassSample(kClassLiteral, 9);
const unsigned char *const kClassData =
    reinterpret_cast<const unsigned char *>(kClassSample.data());

constexpr const char *kDefault = SCRIBYTE_DEFAULT_ATTR;
// What --mark gives when no "=SGR" follows its range.
constexpr const char *kReverse = "\033[7m";
// The tool's class colours.
constexpr const char *kNul = "\033[0;90m";
// Each class string starts with 0, which resets the rendition. The string of the next class
// therefore also ends a mark, with no default string between them.
constexpr const char *kPrint = "\033[0;32m";
constexpr const char *kSpace = "\033[0;36m";
constexpr const char *kControl = "\033[0;35m";
constexpr const char *kHigh = "\033[0;33m";

// How the bytes reach the tool: as a file named last on the command line, through a pipe with no
// file argument, or through a pipe with "-" as the argument.
enum class Input { file, stdin_pipe, dash };

struct OutputCase {
  const char *name;
  // Without --raw and without the input, both of which the test adds.
  std::vector<std::string> options;
  Input input;
  // A pointer, so it must name a string that outlives the table, such as the constants of this
  // namespace.
  const std::string *bytes;
  // Run in the test body under capture_stdout, not while the table is built. An empty lambda
  // stands for a run that must print nothing.
  std::function<void()> library_call;
};

// gtest finds this by argument-dependent lookup, so it must stay in the type's namespace. Failures
// then show the case's name instead of a byte dump of the struct.
void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class ToolOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ToolOutput, IsTheLibraryCallAndALineFeed) {
  const OutputCase &c = GetParam();
  std::vector<std::string> args = c.options;
  args.insert(args.begin(), "--raw");
  std::string input;
  switch (c.input) {
    case Input::file:
      args.push_back(Files::write(std::string(c.name) + ".bin", *c.bytes));
      break;
    case Input::stdin_pipe:
      input = *c.bytes;
      break;
    case Input::dash:
      args.push_back("-");
      input = *c.bytes;
      break;
  }
  const Result r = run_tool(args, input);
  std::string want = capture_stdout(c.library_call);
  // The tool's closing line feed is expected only after a dump, so the empty cases compare against
  // an empty string.
  if (!want.empty()) want += "\n";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The escaped form makes a failure readable; the comparison after it is on the bytes themselves,
  // so the result does not depend on how escaped writes them.
  EXPECT_EQ(escaped(r.out), escaped(want));
  EXPECT_EQ(r.out, want);
}

const std::string kEmpty;
// The runs start at 0 (70 'A'), 70 (9 NULs), 79 (one 'B'), 80 (64 blanks), 144 (the byte 0x80) and
// 145 (7 'C'), 152 bytes in all. These are the offsets the expected call lists; changing a length
// here moves all the later ones.
const std::string kStretches = std::string(70, 'A') + std::string(9, '\0') + "B" +
                               std::string(64, ' ') + "\x80" + std::string(7, 'C');

// After data, size and width, an expected call takes pairs of an offset and the string in force
// from there, closed by -1. A mark START:END gives a pair at START and one at END, but none at END
// when the dump stops there or earlier: 30:37 of 37 bytes gives the first pair alone. Names serve
// as file names and as gtest parameter names, so they must be unique and hold just letters, digits
// and underscores.
const OutputCase kOutputs[] = {
    {"file", {}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 16, SCRIBYTE_NO_MARK); }},
    {"standard_input", {}, Input::stdin_pipe, &kSample,
     [] { scribyte(kData, kSize, 16, SCRIBYTE_NO_MARK); }},
    {"dash_is_standard_input", {}, Input::dash, &kSample,
     [] { scribyte(kData, kSize, 16, SCRIBYTE_NO_MARK); }},
    // Empty input draws nothing: no call, whose closing restore would go
    // to a stale saved cursor, and no line feed.
    {"empty_file", {}, Input::file, &kEmpty, [] {}},
    {"empty_standard_input", {"-w", "4"}, Input::stdin_pipe, &kEmpty, [] {}},

    {"width_8", {"-w", "8"}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 8, SCRIBYTE_NO_MARK); }},
    {"width_long_option", {"--width", "5"}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 5, SCRIBYTE_NO_MARK); }},
    {"width_in_hex", {"--width=0x20"}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 32, SCRIBYTE_NO_MARK); }},
    {"width_1", {"-w1"}, Input::stdin_pipe, &kSample,
     [] { scribyte(kData, kSize, 1, SCRIBYTE_NO_MARK); }},

    {"length", {"-n", "10"}, Input::file, &kSample,
     [] { scribyte(kData, 10, 16, SCRIBYTE_NO_MARK); }},
    {"length_of_standard_input", {"--length", "0x11"}, Input::stdin_pipe, &kSample,
     [] { scribyte(kData, 17, 16, SCRIBYTE_NO_MARK); }},
    {"length_0", {"-n", "0"}, Input::file, &kSample, [] {}},
    {"length_past_the_end", {"-n", "99999999999"}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 16, SCRIBYTE_NO_MARK); }},

    {"mark", {"--mark", "4:8"}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 16, 4, kReverse, 8, kDefault, -1); }},
    {"mark_from_standard_input", {"--mark", "4:8"}, Input::stdin_pipe, &kSample,
     [] { scribyte(kData, kSize, 16, 4, kReverse, 8, kDefault, -1); }},
    {"mark_in_hex_with_sgr", {"--mark", "0x10:0x14=1;32"}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 16, 16, "\033[1;32m", 20, kDefault, -1); }},
    {"marks_given_out_of_order", {"--mark", "20:30=4", "--mark", "0:2=31"},
     Input::file, &kSample,
     [] {
       // The offsets ascend although the options named 20:30 first: the tool has to sort its marks
       // before the call.
       scribyte(kData, kSize, 16, 0, "\033[31m", 2, kDefault, 20, "\033[4m", 30,
                kDefault, -1);
     }},
    // The second mark starts where the first ends: no default between.
    {"adjacent_marks", {"--mark", "2:4", "--mark", "4:6=32"}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 16, 2, kReverse, 4, "\033[32m", 6, kDefault, -1); }},
    {"mark_to_the_last_byte", {"--mark", "30:37"}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 16, 30, kReverse, -1); }},
    {"mark_past_the_end", {"--mark", "30:1000", "--mark", "2000:3000"}, Input::file,
     &kSample, [] { scribyte(kData, kSize, 16, 30, kReverse, -1); }},
    {"mark_cut_by_length", {"-n", "6", "--mark", "4:8"}, Input::file, &kSample,
     [] { scribyte(kData, 6, 16, 4, kReverse, -1); }},
    {"mark_with_empty_sgr", {"--mark", "1:2="}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 16, 1, "\033[m", 2, kDefault, -1); }},
    {"mark_and_width", {"-w", "4", "--mark", "3:9=7;1"}, Input::file, &kSample,
     [] { scribyte(kData, kSize, 4, 3, "\033[7;1m", 9, kDefault, -1); }},

    {"classes", {"--classes"}, Input::file, &kClassSample,
     [] {
       // Nine bytes give eight pairs: the two 'B's at 5 and 6 are one run, so nothing is listed at
       // 6.
       scribyte(kClassData, 9, 16, 0, kPrint, 1, kNul, 2, kSpace, 3, kControl, 4,
                kHigh, 5, kPrint, 7, kSpace, 8, kControl, -1);
     }},
    {"classes_and_width", {"--classes", "-w", "3"}, Input::stdin_pipe, &kClassSample,
     [] {
       // The same list as at width 16. The run at 5 and 6 crosses from the second row of three to
       // the third, and the row break adds no pair.
       scribyte(kClassData, 9, 3, 0, kPrint, 1, kNul, 2, kSpace, 3, kControl, 4,
                kHigh, 5, kPrint, 7, kSpace, 8, kControl, -1);
     }},
    // Marked bytes keep their class colour with the mark's SGR over it.
    {"classes_under_a_mark", {"--classes", "--mark", "5:8"}, Input::file,
     &kClassSample,
     [] {
       // The mark covers 5, 6 and 7. The class changes at 7 inside it, and since the class string
       // resets, the mark's SGR must be given again after it. At 8 the plain class string ends the
       // mark.
       scribyte(kClassData, 9, 16, 0, kPrint, 1, kNul, 2, kSpace, 3, kControl, 4,
                kHigh, 5, "\033[0;32m\033[7m", 7, "\033[0;36m\033[7m", 8, kControl,
                -1);
     }},
    {"classes_under_a_mark_from_0", {"--mark", "0:2=4", "--classes"}, Input::file,
     &kClassSample,
     [] {
       // Here too the mark's SGR is repeated at the class change at 1. END is exclusive, so the
       // blank at 2 has its class string alone.
       scribyte(kClassData, 9, 16, 0, "\033[0;32m\033[4m", 1, "\033[0;90m\033[4m", 2,
                kSpace, 3, kControl, 4, kHigh, 5, kPrint, 7, kSpace, 8, kControl,
                -1);
     }},
    // Stretches of one byte longer than 8 and 64, ending in every way.
    {"classes_over_stretches", {"--classes"}, Input::file, &kStretches,
     [] {
       scribyte(kStretches.data(), static_cast<int>(kStretches.size()), 16, 0, kPrint, 70,
                kNul, 79, kPrint, 80, kSpace, 144, kHigh, 145, kPrint, -1);
     }},
    {"classes_and_length", {"--classes", "-n", "3"}, Input::file, &kClassSample,
     [] { scribyte(kClassData, 3, 16, 0, kPrint, 1, kNul, 2, kSpace, -1); }},
};

INSTANTIATE_TEST_SUITE_P(Tool, ToolOutput, ::testing::ValuesIn(kOutputs),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ToolArguments, OptionsMayFollowTheFileAndDoubleDashEndsThem) {
  const std::string path = Files::write("-w", kSample);  // a file named "-w"
  const std::string want =
      capture_stdout([] { scribyte(kData, kSize, 8, SCRIBYTE_NO_MARK); }) + "\n";
  // Here the file comes first and even --raw comes after it, so the tool must read the whole
  // command line before it picks the form of the dump.
  EXPECT_EQ(run_tool({Files::write("after.bin", kSample), "-w", "8", "--raw"}).out,
            want);
  const Result r = run_tool({"--raw", "-w", "8", "--", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);
}

// Every byte its own run: a change list of a million pairs, far more than
// fits in registers or in the stack a process starts with. The expected
// dump is the default one with each byte's two attribute strings (one in
// front of its pair, one in front of its character) replaced by its
// class's: the default string appears nowhere else in a dump.
TEST(ToolLongChangeList, EveryByteItsOwnRun) {
  constexpr int n = 1 << 20;
  std::string bytes(n, '\0');
  // The string starts as all NULs; setting the odd offsets to 'A' leaves no two neighbours in one
  // class, which gives 1,048,576 runs.
  for (int i = 1; i < n; i += 2) bytes[i] = 'A';
  const std::string plain = capture_stdout([&] {
    scribyte(bytes.data(), n, 16, SCRIBYTE_NO_MARK);
  });
  std::string want;
  // Room for class strings longer than the default one. It merely saves regrowth; append would
  // extend the string anyway.
  want.reserve(plain.size() + plain.size() / 8);
  const std::string def = kDefault;
  // The end of what has been taken from plain so far. Searching from here keeps the replacements
  // in step with the bytes.
  size_t from = 0;
  for (int i = 0; i < n; ++i) {
    const char *attr = bytes[i] == 0 ? kNul : kPrint;
    for (int twice = 0; twice < 2; ++twice) {
      const size_t at = plain.find(def, from);
      ASSERT_NE(at, std::string::npos);
      // Copies the text between two default strings unchanged, then puts the class string where
      // the default one stood.
      want.append(plain, from, at - from).append(attr);
      from = at + def.size();
    }
  }
  // After two replacements a byte none may be left. One more would mean the dump is not built as
  // assumed, and the expected text would be wrong.
  ASSERT_EQ(plain.find(def, from), std::string::npos);
  want.append(plain, from, std::string::npos).append("\n");

  const Result r =
      run_tool({"--raw", "--classes", Files::write("alternate.bin", bytes)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.size(), want.size());
  // Not EXPECT_EQ, which would print both dumps, many megabytes, on failure.
  EXPECT_TRUE(r.out == want) << "the dump differs";
}

// Standard input redirected from a file is read from where it stands,
// as a pipe would be, not mapped from the file's start.
TEST(ToolArguments, StandardInputFromAFileIsReadFromItsPosition) {
  const std::string path = Files::write("positioned.bin", kSample);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The child's standard input is a duplicate of this descriptor and shares its file position, so
  // the tool starts at byte 5.
  ASSERT_EQ(lseek(fd, 5, SEEK_SET), 5);
  const Result r = run_tool({"--raw", "-w", "8"}, "", false, fd);
  close(fd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(escaped(r.out), escaped(capture_stdout([] {
              scribyte(kData + 5, kSize - 5, 8, SCRIBYTE_NO_MARK);
            }) + "\n"));
}

TEST(ToolInformation, HelpAndVersion) {
  for (const char *help : {"-h", "--help"}) {
    const Result r = run_tool({help});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match at the start alone, so this tests a prefix without searching
    // the rest.
    EXPECT_EQ(r.out.rfind("Usage: scribyte [OPTIONS] [FILE]...\n", 0), 0u) << r.out;
    for (const char *option : {"--width", "--length", "--mark", "--classes", "--version", "--skip",
                                "--find", "--no-squeeze", "--color", "--paging", "--raw"})
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_EQ(r.err, "");
  }
  const Result r = run_tool({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "scribyte " SCRIBYTE_VERSION "\n");
  EXPECT_EQ(r.err, "");
}

struct ErrorCase {
  const char *name;
  std::vector<std::string> args;  // "@" stands for the sample file
  int status;
  std::vector<std::string> words;  // each must appear in the message
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class ToolUsageError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ToolUsageError, SaysWhatIsWrongAndWritesNoDump) {
  const ErrorCase &c = GetParam();
  std::vector<std::string> args;
  // The path is put in here because the directory is not yet made when the table is built.
  for (const auto &a : c.args)
    args.push_back(a == "@" ? Files::write("sample.bin", kSample) : a);
  // The sample also goes to standard input, so a run that wrongly went on to read it would have
  // bytes to dump. The tool may exit without reading them: run_tool then just closes the pipe.
  const Result r = run_tool(args, kSample);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(escaped(r.out), "");
  EXPECT_EQ(r.err.rfind("scribyte: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
  for (const auto &w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << r.err;
}

// The large numbers sit past a limit: 2147483648 is INT_MAX + 1, and 99999999999999999999 exceeds
// 64 bits. In both overlap cases the message first names the mark that starts later, whichever was
// given first. Marks that only touch, as 2:4 and 4:6, are accepted in kOutputs.
const ErrorCase kUsageErrors[] = {
    {"unknown_long_option", {"--colour", "@"}, 2, {"unknown option '--colour'"}},
    {"unknown_short_option", {"-x", "@"}, 2, {"unknown option '-x'"}},
    {"argument_to_a_flag", {"--classes=yes", "@"}, 2, {"'--classes' takes no argument"}},
    {"missing_width", {"@", "-w"}, 2, {"'-w' needs an argument"}},
    {"missing_mark", {"@", "--mark"}, 2, {"'--mark' needs an argument"}},
    {"width_not_a_number", {"-w", "wide", "@"}, 2, {"'wide'", "--width"}},
    {"width_with_a_sign", {"-w", "+8", "@"}, 2, {"'+8'", "--width"}},
    {"width_negative", {"-w", "-8", "@"}, 2, {"'-8'", "--width"}},
    {"width_hex_without_digits", {"-w", "0x", "@"}, 2, {"'0x'", "--width"}},
    {"width_trailing_text", {"-w", "16k", "@"}, 2, {"'16k'", "--width"}},
    {"width_0", {"-w", "0", "@"}, 2, {"--width must be at least 1"}},
    {"width_too_large", {"-w", "2147483648", "@"}, 2, {"--width", "too large"}},
    {"length_not_a_number", {"-n", "ten", "@"}, 2, {"'ten'", "--length"}},
    {"length_overflows", {"-n", "99999999999999999999", "@"}, 2, {"--length"}},
    {"mark_without_colon", {"--mark", "4", "@"}, 2, {"'4'", "START:END"}},
    {"mark_bad_start", {"--mark", "x:8", "@"}, 2, {"'x:8'"}},
    {"mark_bad_end", {"--mark", "4:", "@"}, 2, {"'4:'"}},
    {"mark_end_before_start", {"--mark", "8:4", "@"}, 2, {"'8:4'", "END must be past START"}},
    {"mark_empty", {"--mark", "4:4", "@"}, 2, {"'4:4'", "END must be past START"}},
    {"mark_bad_sgr", {"--mark", "4:8=1m", "@"}, 2, {"'4:8=1m'", "SGR"}},
    {"marks_overlap", {"--mark", "2:6", "--mark", "5:8", "@"}, 2,
     {"'5:8' overlaps", "'2:6'"}},
    {"marks_overlap_out_of_order", {"--mark", "10:20", "--mark", "0:11", "@"}, 2,
     {"'10:20' overlaps", "'0:11'"}},
};

INSTANTIATE_TEST_SUITE_P(Tool, ToolUsageError, ::testing::ValuesIn(kUsageErrors),
                         [](const auto &info) { return std::string(info.param.name); });

// For failures of the input itself: status 1, where a wrong command line gives 2. The message must
// still start with the tool's name and nothing may reach standard output.
void expect_input_error(const Result &r, const std::vector<std::string> &words) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(escaped(r.out), "");
  EXPECT_EQ(r.err.rfind("scribyte: ", 0), 0u) << r.err;
  for (const auto &w : words) EXPECT_NE(r.err.find(w), std::string::npos) << r.err;
}

TEST(ToolInputError, AFileThatCannotBeOpenedOrRead) {
  const std::string missing = Files::dir() + "/missing.bin";
  expect_input_error(run_tool({missing}), {"'" + missing + "'", std::strerror(ENOENT)});
  // On Linux a directory can be opened for reading and it is read that fails, with EISDIR; the
  // missing file above fails at open.
  expect_input_error(run_tool({Files::dir()}),
                     {"'" + Files::dir() + "'", std::strerror(EISDIR)});
}

TEST(ToolInputError, AFileWithoutReadPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string path = Files::write("secret.bin", kSample);
  // The mode goes after the bytes are written. Removing the directory later still works, since
  // deleting a file needs permission on its directory, not on the file.
  chmod(path.c_str(), 0);
  expect_input_error(run_tool({path}), {"'" + path + "'", std::strerror(EACCES)});
}

// One library call counts bytes in an int: --raw refuses a sparse file one
// byte larger, and a --length within the limit dumps its start.
TEST(ToolInputError, MoreBytesThanAnIntCounts) {
  const std::string path = Files::dir() + "/huge.bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Widened before the addition, as INT_MAX + 1 overflows in int. ftruncate leaves a hole, so the
  // 2147483648 bytes take almost no disk space.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(int64_t{INT_MAX} + 1)), 0) << std::strerror(errno);
  close(fd);
  expect_input_error(run_tool({"--raw", path}), {"'" + path + "'", "2147483647", "--length"});
  // 0x80000000 is the whole file, one byte over the limit, so a --length that is itself too large
  // is refused as well.
  expect_input_error(run_tool({"--raw", "--classes", "-n", "0x80000000", path}),
                     {"--length"});

  const Result r = run_tool({"--raw", "-n", "20", "--mark", "2:3", path});
  // The hole reads as NUL bytes, so twenty zeros stand for the start of the file.
  const unsigned char zeros[20] = {};
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, capture_stdout([&] {
              scribyte(zeros, 20, 16, 2, kReverse, 3, kDefault, -1);
            }) + "\n");
  unlink(path.c_str());
}

TEST(ToolOutputError, AFullDiskIsReported) {
  // The last argument sends standard output to /dev/full, where each write fails with ENOSPC. No
  // dump comes back through the pipe, so status and message are what can be checked.
  const Result r = run_tool({Files::write("full.bin", kSample)}, "", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
}

}  // namespace
