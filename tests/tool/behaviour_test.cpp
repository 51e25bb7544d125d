// SPDX-License-Identifier: MIT
// The tool at the shell: lines for pipes and files, colour modes, paging,
// squeeze, skip, find, several files, empty input, and the faults of
// reading and writing, each with its message and exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "capture.hpp"
#include "fixture_files.hpp"
#include "run_tool.hpp"

namespace {

using scribyte_test::escaped;
using scribyte_test::Result;

using scribyte_test::run_tool;

using scribyte_test::Files;
const auto *const kFiles = ::testing::AddGlobalTestEnvironment(new Files);

const std::string kSample("GET /index.html HTTP/1.1\r\n\0\x01\x7f\x80\xff~ okay", 37);
const char kSampleLines[] =
    "0x00000000: 47 45 54 20 2F 69 6E 64 65 78 2E 68 74 6D 6C 20 | GET /index.html  |\n"
    "0x00000010: 48 54 54 50 2F 31 2E 31 0D 0A 00 01 7F 80 FF 7E | HTTP/1.1.......~ |\n"
    "0x00000020: 20 6F 6B 61 79                                  |  okay            |\n";

Result run(std::vector<std::string> args, const std::string &input = "",
           std::vector<std::string> env = {}) {
  scribyte_test::Run r;
  r.args = std::move(args);
  r.input = input;
  r.env = std::move(env);
  return run_tool(r);
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Lines, APipeGetsPlainLinesSixteenBytesARow) {
  for (const auto &env : std::vector<std::vector<std::string>>{{}, {"NO_COLOR=1"}}) {
    const Result r = run({Files::write("sample.bin", kSample)}, "", env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kSampleLines);
  }
  const Result from_stdin = run({}, kSample);
  EXPECT_EQ(from_stdin.out, kSampleLines);
}

TEST(Lines, ColourOnlyWhenAskedAndNeverAnEscapeWithout) {
  const std::string path = Files::write("colour.bin", kSample);
  const Result always = run({"--color=always", path}, "", {"NO_COLOR=1"});
  EXPECT_EQ(always.status, 0);
  EXPECT_NE(always.out.find("\033[0;31m0x00000000:"), std::string::npos) << escaped(always.out);
  EXPECT_NE(always.out.find("\033[1;34m47 45 54"), std::string::npos) << escaped(always.out);
  EXPECT_EQ(run({"--color", path}).out, always.out);
  for (const char *mode : {"--color=never", "--color=auto"}) {
    const Result r = run({mode, "--classes", "--mark", "1:5", "--find", "okay=1;31", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSampleLines) << mode;
  }
}

TEST(Lines, AGivenWidthIsHonoured) {
  const Result r = run({"-w", "4", "-n", "6", Files::write("width.bin", kSample)});
  EXPECT_EQ(r.out,
            "0x00000000: 47 45 54 20 | GET  |\n"
            "0x00000004: 2F 69       | /i   |\n");
}

TEST(Lines, EmptyInputDrawsNothing) {
  const std::string empty = Files::write("empty.bin", "");
  for (const auto &args : std::vector<std::vector<std::string>>{
           {empty}, {"--color=always", empty}, {"--raw", empty}, {"-n", "0", empty},
           {"-s", "100", Files::write("short.bin", "abc")}, {}}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(escaped(r.out), "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Squeeze, RowsLikeTheOneBeforeAreOneStarAndTheLastRowStays) {
  const std::string zeros(64, '\0');
  const std::string row0 =
      "0x00000000: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | ................ |\n";
  EXPECT_EQ(run({Files::write("zeros.bin", zeros)}).out,
            row0 + "*\n"
                   "0x00000030: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | ................ |\n");
  EXPECT_EQ(run({Files::write("zeros_abc.bin", zeros + "abc")}).out,
            row0 + "*\n0x00000040: 61 62 63                                        | abc              |\n");
  // Shown in full: -v, --no-squeeze, --raw.
  EXPECT_EQ(lines_of(run({"-v", Files::path("zeros.bin")}).out).size(), 4u);
  EXPECT_EQ(lines_of(run({"--no-squeeze", Files::path("zeros.bin")}).out).size(), 4u);
  // Equal bytes in other colours are not the same row.
  EXPECT_EQ(lines_of(run({"--mark", "20:21", Files::path("zeros.bin")}).out).size(), 4u);
  EXPECT_EQ(run({"--mark", "48:49", Files::path("zeros.bin")}).out.substr(0, row0.size() + 2),
            row0 + "*\n");
  EXPECT_EQ(lines_of(run({"--mark", "16:17", Files::path("zeros.bin")}).out).size(), 4u);
  // With --classes too, also where a mark ends a window (64 KiB) and the
  // next window starts with the same bytes.
  const std::string zeros128k = Files::write("zeros128k.bin", std::string(128 << 10, '\0'));
  const auto marked = lines_of(run({"--classes", "--mark", "65520:65521", zeros128k}).out);
  ASSERT_EQ(marked.size(), 6u) << run({"--classes", "--mark", "65520:65521", zeros128k}).out;
  EXPECT_EQ(marked[1], "*");
  EXPECT_EQ(marked[2].substr(0, 12), "0x0000FFF0: ");
  EXPECT_EQ(marked[3].substr(0, 12), "0x00010000: ");
  EXPECT_EQ(marked[4], "*");
  EXPECT_EQ(marked[5].substr(0, 12), "0x0001FFF0: ");
  // Across windows, and from a pipe: one star for a mebibyte.
  const Result big = run({"-w", "8"}, std::string(1 << 20, '\0'));
  EXPECT_EQ(big.out,
            "0x00000000: 00 00 00 00 00 00 00 00 | ........ |\n*\n"
            "0x000FFFF8: 00 00 00 00 00 00 00 00 | ........ |\n");
}

TEST(Skip, OffsetsStayThoseOfTheInputOnFilesAndPipes) {
  const std::string path = Files::write("skip.bin", kSample);
  const std::string want =
      "0x00000010: 48 54 54 50 2F 31 2E 31 0D 0A 00 01 7F 80 FF 7E | HTTP/1.1.......~ |\n"
      "0x00000020: 20 6F 6B 61 79                                  |  okay            |\n";
  EXPECT_EQ(run({"-s", "0x10", path}).out, want);
  EXPECT_EQ(run({"--skip", "16"}, kSample).out, want);
  // -n counts from the skip; a skip that is not a row's multiple.
  EXPECT_EQ(run({"-s", "3", "-n", "2", path}).out,
            "0x00000003: 20 2F                                           |  /               |\n");
  // --raw counts its offsets from the skip.
  EXPECT_EQ(run({"--raw", "-s", "0x10", "-n", "1", path}).out.find("0x00000000:") !=
                std::string::npos,
            true);
  // Multipliers, as head takes them.
  const std::string kib(3000, 'k');
  EXPECT_EQ(lines_of(run({"-n", "1K", "-v"}, kib).out).size(), 64u);
  EXPECT_EQ(lines_of(run({"-n", "1KiB", "-v"}, kib).out).size(), 64u);
  EXPECT_EQ(run({"-s", "2KB", "-n", "1"}, kib).out.substr(0, 12), "0x000007D0: ");
  EXPECT_EQ(run({"-s", "0x1K", "-n", "1"}, kib).out.substr(0, 12), "0x00000400: ");
  // A pipe far past its first window.
  std::string big(300000, 'a');
  big += "END";
  EXPECT_EQ(run({"-s", "300000"}, big).out,
            "0x000493E0: 45 4E 44                                        | END              |\n");
}

// --find draws as a --mark over the same bytes does.
TEST(Find, OccurrencesAreDrawnAsMarksAcrossWindowsAndMerged) {
  const std::string path = Files::write("find.bin", kSample);
  auto colour = [&](std::vector<std::string> args, const std::string &file) {
    args.insert(args.begin(), {"--color=always", "-v"});
    args.push_back(file);
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  EXPECT_EQ(colour({"--find", "GET"}, path), colour({"--mark", "0:3"}, path));
  EXPECT_EQ(colour({"--find", "HTTP=1;31"}, path), colour({"--mark", "16:20=1;31"}, path));
  EXPECT_EQ(colour({"--find", "\\x0D\\x0A\\x00"}, path), colour({"--mark", "24:27"}, path));
  const std::string slash = Files::write("slash.bin", "a\\b");
  EXPECT_EQ(colour({"--find", "\\\\"}, slash), colour({"--mark", "1:2"}, slash));
  EXPECT_NE(colour({"--find", "GET"}, path), colour({}, path));
  // Overlapping occurrences are one run; every occurrence is found.
  const std::string as = Files::write("as.bin", "xaaaay aa");
  EXPECT_EQ(colour({"--find", "aa"}, as), colour({"--mark", "1:5", "--mark", "7:9"}, as));
  // Patterns whose start repeats inside them: after a partial match the
  // search goes on from the longest part that can still begin one.
  struct Border {
    const char *bytes, *pattern;
    std::vector<std::string> marks;
  };
  const Border borders[] = {
      {"abababab x abab", "abab", {"--mark", "0:8", "--mark", "11:15"}},
      {"aaab aab", "aab", {"--mark", "1:4", "--mark", "5:8"}},
      {"abcabcabd", "abcabd", {"--mark", "3:9"}},
      {"aabaabaaab", "aabaaab", {"--mark", "3:10"}},
  };
  for (const Border &b : borders) {
    const std::string file = Files::write("border.bin", b.bytes);
    EXPECT_EQ(colour({"--find", b.pattern}, file), colour(b.marks, file)) << b.bytes;
  }
  // With the classes and over a mark.
  EXPECT_EQ(colour({"--classes", "--find", "okay=4"}, path),
            colour({"--classes", "--mark", "33:37=4"}, path));
  // Across the boundary of the tool's windows (64 KiB), from a pipe too.
  std::string big(200000, '.');
  big.replace(65534, 6, "NEEDLE");
  big.replace(131070, 4, "NEED");
  const std::string bigpath = Files::write("needle.bin", big);
  EXPECT_EQ(colour({"--find", "NEEDLE", "--find", "NEED=32"}, bigpath),
            colour({"--mark", "65534:65538=32", "--mark", "65538:65540", "--mark",
                    "131070:131074=32"},
                   bigpath));
}

TEST(SeveralFiles, EachAfterALineWithItsNameAsHeadDoes) {
  const std::string a = Files::write("a.bin", "abc");
  const std::string b = Files::write("b.bin", "");
  const std::string missing = Files::path("missing.bin");
  const Result r = run({a, b, missing, "-", a}, "xyz");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "==> " + a + " <==\n"
            "0x00000000: 61 62 63                                        | abc              |\n"
            "\n==> " + b + " <==\n"
            "\n==> " + missing + " <==\n"
            "\n==> standard input <==\n"
            "0x00000000: 78 79 7A                                        | xyz              |\n"
            "\n==> " + a + " <==\n"
            "0x00000000: 61 62 63                                        | abc              |\n");
  EXPECT_NE(r.err.find("'" + missing + "'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::strerror(ENOENT)), std::string::npos) << r.err;
}

TEST(Paging, ThePagerGetsTheLinesWithLessOptions) {
  const std::string path = Files::write("paged.bin", kSample);
  const std::string to = Files::path("pager-got");
  // Not a terminal: only --paging=always pages.
  Result r = run({"--paging=always", path}, "",
                 {"SCRIBYTE_PAGER=cat >'" + to + "'", "LESS="});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Files::read("pager-got"), kSampleLines);
  r = run({"--paging=always", path}, "",
          {"SCRIBYTE_PAGER=", "PAGER=echo \"LESS=$LESS\" >'" + to + "'; cat >/dev/null", "LESS="});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files::read("pager-got"), "LESS=FRX\n");
  r = run({"--paging=always", path}, "",
          {"SCRIBYTE_PAGER=echo \"LESS=$LESS\" >'" + to + "'; cat >/dev/null", "LESS=-S"});
  EXPECT_EQ(Files::read("pager-got"), "LESS=-S\n");
  EXPECT_EQ(run({"--paging=auto", path}).out, kSampleLines);
  EXPECT_EQ(run({"--paging=never", path}, "", {"SCRIBYTE_PAGER=false"}).out, kSampleLines);
}

// As git takes them: an empty $SCRIBYTE_PAGER or $PAGER, or "cat", is no
// pager, and an empty $SCRIBYTE_PAGER does not fall back on $PAGER.
TEST(Paging, AnEmptyPagerOrCatIsNone) {
  const std::string path = Files::write("unpaged.bin", kSample);
  const std::string to = Files::path("unpaged-pager-got");
  struct Case {
    std::vector<std::string> env, empty;
  };
  const Case cases[] = {
      {{"PAGER=cat >'" + to + "'"}, {"SCRIBYTE_PAGER"}},
      {{"SCRIBYTE_PAGER="}, {"PAGER"}},
      {{"SCRIBYTE_PAGER=cat", "PAGER=cat >'" + to + "'"}, {}},
  };
  for (const Case &c : cases) {
    scribyte_test::Run run;
    run.args = {"--paging=always", path};
    run.env = c.env;
    run.empty = c.empty;
    const Result r = scribyte_test::run_tool(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kSampleLines);
    EXPECT_EQ(access(to.c_str(), F_OK), -1) << "the pager ran";
  }
}

// A message comes in its place among the rows: in the pager's stream too,
// and on standard error.
TEST(Paging, AMessageGoesIntoThePagersStreamAtItsPlace) {
  const std::string a = Files::write("before.bin", "abc");
  const std::string missing = Files::path("not-there.bin");
  const std::string to = Files::path("pager-messages");
  const Result r = run({"--paging=always", a, missing, a}, "",
                       {"SCRIBYTE_PAGER=cat >'" + to + "'"});
  EXPECT_EQ(r.status, 1);
  const std::string row = "0x00000000: 61 62 63                                        | abc              |\n";
  const std::string message =
      "scribyte: cannot open '" + missing + "': " + std::strerror(ENOENT) + "\n";
  EXPECT_EQ(Files::read("pager-messages"),
            "==> " + a + " <==\n" + row + "\n==> " + missing + " <==\n" + message +
                "\n==> " + a + " <==\n" + row);
  EXPECT_EQ(r.err, message);
}

// Without a pager, standard output and standard error into one pipe: each
// message after the rows drawn before it.
TEST(Messages, ComeInOrderWithTheRows) {
  const std::string a = Files::write("in_order.bin", std::string(100000, 'a'));
  const std::string missing = Files::path("in-order-missing.bin");
  scribyte_test::Run both;
  both.args = {"-v", a, missing, a};
  const Result separate = scribyte_test::run_tool(both);
  const std::string joined = Files::path("in-order-joined");
  const std::string command = std::string("'") + SCRIBYTE_TOOL_PATH + "' -v '" + a + "' '" +
                              missing + "' '" + a + "' >'" + joined + "' 2>&1";
  EXPECT_NE(std::system(command.c_str()), 0);
  const std::string got = Files::read("in-order-joined");
  const size_t message = got.find("scribyte: cannot open");
  ASSERT_NE(message, std::string::npos) << got.substr(0, 200);
  const size_t second = got.find("==> " + a + " <==", message);
  EXPECT_NE(second, std::string::npos);
  // Every row of the first file is before the message.
  EXPECT_EQ(got.substr(0, message), separate.out.substr(0, message));
  EXPECT_EQ(got.rfind("0x000186A0", message), std::string::npos);
  EXPECT_NE(got.rfind("0x00018690: ", message), std::string::npos);
}

// Interrupted in the middle of a coloured row (the reader stopped reading,
// so a write stands half done), the tool ends the rendition, and the line,
// before it dies of the signal.
TEST(Signals, AnInterruptMidRowResetsTheRendition) {
  for (const char *colour : {"--color=always", "--raw"}) {
    scribyte_test::Run run;
    run.args = {colour, "-v", "/dev/zero"};
    if (std::string(colour) == "--raw") run.args = {"--raw", "-n", "64M", "/dev/zero"};
    scribyte_test::Started s = scribyte_test::start_tool(run);
    close(s.in);
    char first[4096];
    ASSERT_GT(read(s.out, first, sizeof first), 0);
    // The tool fills the pipe and waits on it, in the middle of a write.
    usleep(200000);
    kill(s.pid, SIGINT);
    const std::string rest = scribyte_test::read_until_end(s.out);
    close(s.out);
    close(s.err);
    EXPECT_EQ(scribyte_test::wait_tool(s.pid), 128 + SIGINT) << colour;
    ASSERT_GT(rest.size(), 5u);
    const std::string end = rest.substr(rest.size() - 5);
    EXPECT_TRUE(end == "\033[0m\n" || rest.substr(rest.size() - 4) == "\033[0m")
        << colour << ": " << escaped(rest.substr(rest.size() - 80));
  }
}

TEST(Paging, APagerQuitEarlyEndsTheToolQuietly) {
  const std::string big = Files::write("quit.bin", std::string(4 << 20, 'q'));
  const Result r = run({"-v", "--paging=always", big}, "",
                       {"SCRIBYTE_PAGER=head -c 100 >/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const Result missing = run({"--paging=always", big}, "",
                             {"SCRIBYTE_PAGER=/nonexistent/pager"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("pager '/nonexistent/pager'"), std::string::npos) << missing.err;
}

// A reader that stops reading (head) ends the tool at once, with status 0
// and no message.
TEST(Output, AClosedPipeEndsTheToolQuietly) {
  scribyte_test::Run r;
  r.args = {"/dev/zero", "-v"};
  r.close_stdout_after = 100000;
  const Result got = run_tool(r);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
}

// Every write error says the errno of the write that failed, also when the
// library draws on a thread of its own (a long change list) and for --help.
TEST(Output, AFullDiskIsReportedWithItsReasonInEveryMode) {
  std::string alternate(1 << 16, '\0');
  for (size_t i = 1; i < alternate.size(); i += 2) alternate[i] = 'A';
  const std::string path = Files::write("alternate.bin", alternate);
  for (const auto &args : std::vector<std::vector<std::string>>{
           {path}, {"--color=always", "--classes", path}, {"--raw", path},
           {"--raw", "--classes", path}, {"--help"}, {"--version"}}) {
    scribyte_test::Run r;
    r.args = args;
    r.stdout_path = "/dev/full";
    const Result got = run_tool(r);
    EXPECT_EQ(got.status, 1) << args[0];
    EXPECT_NE(got.err.find("cannot write to standard output: " +
                           std::string(std::strerror(ENOSPC))),
              std::string::npos)
        << got.err;
  }
}

// Runs the tool with -v (and `args`) on the file at path and calls
// change() once the tool has drawn its first lines: it then blocks on its
// full pipe, long before it has read a mebibyte.
Result drawn_while_changed(const std::string &path, const std::function<void()> &change,
                           std::vector<std::string> args = {}) {
  scribyte_test::Run run;
  run.args = {"-v", path};
  run.args.insert(run.args.end(), args.begin(), args.end());
  scribyte_test::Started s = scribyte_test::start_tool(run);
  close(s.in);
  char first[4096];
  const ssize_t got = read(s.out, first, sizeof first);
  EXPECT_GT(got, 0);
  change();
  Result r;
  r.out = std::string(first, got > 0 ? static_cast<size_t>(got) : 0) +
          scribyte_test::read_until_end(s.out);
  r.err = scribyte_test::read_until_end(s.err);
  close(s.out);
  close(s.err);
  r.status = scribyte_test::wait_tool(s.pid);
  return r;
}

TEST(Input, AFileThatShrinksWhileItIsReadIsDrawnAsFarAsRead) {
  const size_t size = 16 << 20, cut = 1 << 20;
  const std::string path = Files::write("shrinks.bin", std::string(size, 'S'));
  const Result r = drawn_while_changed(
      path, [&] { ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0); });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'" + path + "' changed size while it was read"), std::string::npos)
      << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(0, 12), "0x000FFFF0: ");
  EXPECT_EQ(lines.size(), cut / 16);
}

// A file that grows while it is read (a log being written) is read to the
// size it had when it was opened, then named.
TEST(Input, AFileThatGrowsWhileItIsReadIsDrawnToItsFirstSize) {
  const size_t size = 4 << 20;
  const std::string path = Files::write("grows.bin", std::string(size, 'G'));
  const Result r = drawn_while_changed(path, [&] {
    std::ofstream grow(path, std::ios::binary | std::ios::app);
    grow << std::string(1 << 20, 'g');
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'" + path + "' changed size while it was read"), std::string::npos)
      << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.size(), size / 16);
  EXPECT_EQ(lines.back().substr(0, 12), "0x003FFFF0: ");
}

// With --length, a file that grows past the bytes asked for (a log being
// written) held them all: no fault. Without --length it still is one.
TEST(Input, AFileThatGrowsPastTheLengthAskedForIsNoFault) {
  const size_t size = 4 << 20, asked = 2 << 20;
  const std::string path = Files::write("grows_past.bin", std::string(size, 'G'));
  const Result r = drawn_while_changed(
      path,
      [&] {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << std::string(1 << 20, 'g');
      },
      {"-n", "2M"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), asked / 16);
  EXPECT_EQ(lines.back().substr(0, 12), "0x001FFFF0: ");
  // Asked for more than the file held when opened: cut short by its size.
  const std::string short_path = Files::write("grows_short.bin", std::string(size, 'G'));
  const Result cut = drawn_while_changed(
      short_path,
      [&] {
        std::ofstream grow(short_path, std::ios::binary | std::ios::app);
        grow << std::string(1 << 20, 'g');
      },
      {"-n", "8M"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("changed size while it was read"), std::string::npos) << cut.err;
}

// Files in /sys say 4096 bytes and hold fewer; they are read to their end.
TEST(Input, ASysFileIsReadToItsEnd) {
  const char *candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled",
                              "/sys/devices/system/cpu/online", "/sys/power/state",
                              "/sys/kernel/uevent_seqnum"};
  for (const char *sys : candidates) {
    struct stat st;
    if (stat(sys, &st) != 0 || access(sys, R_OK) != 0) continue;
    std::ifstream in(sys, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string copy = Files::write("sys-copy", s.str());
    const Result r = run({"-v", sys});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, run({"-v", copy}).out) << sys;
    return;
  }
  GTEST_SKIP() << "no readable file in /sys";
}

struct UsageCase {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> words;
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, SaysWhatIsWrongAndDrawsNothing) {
  const UsageCase &c = GetParam();
  const Result r = run(c.args, kSample);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(escaped(r.out), "");
  EXPECT_EQ(r.err.rfind("scribyte: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\033'), std::string::npos) << escaped(r.err);
  for (const auto &w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << escaped(r.err);
}

const UsageCase kUsage[] = {
    {"color_word", {"--color=sometimes"}, {"'sometimes'", "--color", "auto, always or never"}},
    {"paging_word", {"--paging=maybe"}, {"'maybe'", "--paging"}},
    {"paging_missing", {"--paging"}, {"'--paging' needs an argument"}},
    {"mark_number_too_large", {"--mark", "0:99999999999999999999"}, {"too large"}},
    {"skip_too_large", {"-s", "0x10000000000000000"}, {"--skip", "too large"}},
    {"length_too_large", {"-n", "99999999999999999999"}, {"--length", "too large"}},
    {"skip_not_a_number", {"--skip", "far"}, {"'far'", "--skip"}},
    {"find_empty", {"--find", ""}, {"--find", "empty"}},
    {"find_empty_with_sgr", {"--find", "=1"}, {"empty"}},
    {"find_bad_escape", {"--find", "a\\qb"}, {"'a\\qb'", "\\xHH"}},
    {"find_short_escape", {"--find", "\\x4"}, {"\\xHH"}},
    {"find_bad_sgr", {"--find", "abc=1m"}, {"SGR"}},
    {"width_too_wide_for_lines", {"-w", "16777217"}, {"--width", "too large", "--raw"}},
    // The limit named is the width's own, also past what 64 bits hold.
    {"width_past_an_int", {"-w", "2147483648"}, {"--width", "too large", "at most 2147483647"}},
    {"width_past_64_bits", {"-w", "16E"}, {"--width", "'16E'", "at most 2147483647"}},
    {"escape_in_an_argument", {"--width", "\033[31mred"}, {"'\\x1B[31mred'"}},
    {"escape_in_a_mark", {"--mark", "1:2=\x07"}, {"\\x07"}},
};

INSTANTIATE_TEST_SUITE_P(Tool, Usage, ::testing::ValuesIn(kUsage),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Messages, ControlBytesInAFileNameAreShownEscaped) {
  const std::string name = Files::path("bad\033[2Jname\n");
  const Result r = run({name});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find('\033'), std::string::npos) << escaped(r.err);
  EXPECT_NE(r.err.find("bad\\x1B[2Jname\\x0A"), std::string::npos) << r.err;
  // And in the name line of several files.
  const std::string odd = Files::write("odd\033name", "x");
  const Result two = run({odd, odd});
  EXPECT_EQ(two.out.find('\033'), std::string::npos) << escaped(two.out);
  EXPECT_NE(two.out.find("odd\\x1Bname"), std::string::npos) << two.out;
}

// From a slow pipe, rows show as their bytes come, before the input ends;
// the row that may be the last waits for the end.
TEST(Input, ASlowPipeShowsRowsAsTheyCome) {
  scribyte_test::Run run;
  run.args = {"-v"};
  scribyte_test::Started s = scribyte_test::start_tool(run);
  const std::string first(40, 'a');
  ASSERT_EQ(write(s.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  std::string got;
  // Up to 30 s: the sanitized tool on a busy machine is slow to start.
  for (int tries = 0; tries < 300 && got.size() < 2 * 79; ++tries) {
    pollfd p{s.out, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = read(s.out, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  EXPECT_EQ(lines_of(got).size(), 2u) << got;
  close(s.in);
  got += scribyte_test::read_until_end(s.out);
  close(s.out);
  close(s.err);
  EXPECT_EQ(scribyte_test::wait_tool(s.pid), 0);
  EXPECT_EQ(lines_of(got).size(), 3u) << got;
}

}  // namespace
