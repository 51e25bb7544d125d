// SPDX-License-Identifier: MIT
// scribyte --diff A B at the shell: its lines in a pipe (marker lines,
// squeezed equal rows, the tail, the closing count), the colours of the
// dump under the mark, standard input as either side, and cmp's exit
// status with the tool's messages for every kind of trouble.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture.hpp"
#include "fixture_files.hpp"
#include "run_tool.hpp"

namespace {

using scribyte_test::escaped;
using scribyte_test::Files;
using scribyte_test::Result;
using scribyte_test::run_tool;

const auto *const kFiles = ::testing::AddGlobalTestEnvironment(new Files);

Result run(std::vector<std::string> args, const std::string &input = "") {
  scribyte_test::Run r;
  r.args = std::move(args);
  r.input = input;
  return run_tool(r);
}

const std::string kA = "The quick brown fox jumps over the lazy dog.";
const std::string kB = "The quick brown cat jumps over the lazy dog!";

const char kLines[] =
    "0x00000010: 66 6F 78 20 6A 75 6D 70 | fox jump |\n"
    "0x00000010: 63 61 74 20 6A 75 6D 70 | cat jump |\n"
    "            ^^ ^^ ^^                  ^^^\n"
    "*\n"
    "0x00000028: 64 6F 67 2E             | dog.     |\n"
    "0x00000028: 64 6F 67 21             | dog!     |\n"
    "                     ^^                  ^\n"
    "4 bytes differ in 2 runs, the first at 0x00000010\n";

TEST(DiffTool, APipeGetsRowsMarkerLinesAndTheCount) {
  const std::string a = Files::write("fox-a", kA), b = Files::write("fox-b", kB);
  const Result r = run({"--diff", "-w", "8", a, b});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(escaped(r.out), escaped("*\n" + std::string(kLines)));
}

// Either side may be standard input; the count names it.
TEST(DiffTool, StandardInputAsEitherSide) {
  const std::string a = Files::write("fox-a", kA), b = Files::write("fox-b", kB);
  const Result from_b = run({"--diff", "-w", "8", a, "-"}, kB);
  EXPECT_EQ(from_b.status, 1);
  EXPECT_EQ(from_b.out, "*\n" + std::string(kLines));
  const Result from_a = run({"--diff", "-w", "8", "-", b}, kA + "tail");
  EXPECT_EQ(from_a.status, 1);
  // The row where B ends holds A's tail: "+" under it.
  EXPECT_NE(from_a.out.find("0x00000028: 64 6F 67 2E 74 61 69 6C | dog.tail |\n"
                            "0x00000028: 64 6F 67 21             | dog!     |\n"
                            "                     ^^ ++ ++ ++ ++      ^++++\n"),
            std::string::npos)
      << from_a.out;
  const Result longer = run({"--diff", "-w", "8", "-", b}, kB + "and a tail");
  EXPECT_EQ(longer.status, 1);
  EXPECT_NE(longer.out.find("0x00000028: 64 6F 67 21 61 6E 64 20 | dog!and  |\n"
                            "0x00000028: 64 6F 67 21             | dog!     |\n"
                            "                        ++ ++ ++ ++       ++++\n"
                            "only in standard input:\n"
                            "0x00000030: 61 20 74 61 69 6C       | a tail   |\n"
                            "no byte differs, but standard input has 10 more bytes, from 0x0000002C\n"),
            std::string::npos)
      << longer.out;
  EXPECT_NE(from_a.out.find("; standard input has 4 more bytes, from 0x0000002C\n"),
            std::string::npos)
      << from_a.out;
}

TEST(DiffTool, EqualInputsAreOneLineAndStatusZero) {
  const std::string a = Files::write("fox-a", kA), c = Files::write("fox-c", kA);
  const Result r = run({"--diff", a, c});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "'" + a + "' and '" + c + "' are equal (44 bytes)\n");
  const Result empty = run({"--diff", Files::write("empty-a", ""), "-"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_NE(empty.out.find("are equal (0 bytes)\n"), std::string::npos);
}

// -v shows the equal rows too; -s and -n cut both inputs alike.
TEST(DiffTool, NoSqueezeSkipAndLength) {
  const std::string a = Files::write("fox-a", kA), b = Files::write("fox-b", kB);
  const Result all = run({"--diff", "-v", "-w", "16", a, b});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out,
            "0x00000000: 54 68 65 20 71 75 69 63 6B 20 62 72 6F 77 6E 20 | The quick brown  |\n"
            "0x00000010: 66 6F 78 20 6A 75 6D 70 73 20 6F 76 65 72 20 74 | fox jumps over t |\n"
            "0x00000010: 63 61 74 20 6A 75 6D 70 73 20 6F 76 65 72 20 74 | cat jumps over t |\n"
            "            ^^ ^^ ^^                                          ^^^\n"
            "0x00000020: 68 65 20 6C 61 7A 79 20 64 6F 67 2E             | he lazy dog.     |\n"
            "0x00000020: 68 65 20 6C 61 7A 79 20 64 6F 67 21             | he lazy dog!     |\n"
            "                                             ^^                          ^\n"
            "4 bytes differ in 2 runs, the first at 0x00000010\n");
  const Result cut = run({"--diff", "-s", "20", "-n", "20", a, b});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.out, "'" + a + "' and '" + b + "' are equal (20 bytes)\n");
}

// The differing bytes keep the colours of --classes, --mark and --find,
// with the mark's rendition written after them; the other bytes are drawn
// as a dump draws them.
TEST(DiffTool, TheMarkGoesOverTheDumpsColours) {
  const std::string a = Files::write("fox-a", kA), b = Files::write("fox-b", kB);
  const Result r = run({"--diff", "--color=always", "-w", "8", "--classes",
                        "--mark", "16:18=44", "--find", "cat=35", a, b});
  EXPECT_EQ(r.status, 1);
  const std::string &o = r.out;
  // A's 'f' and 'o': printable green, in the mark (blue background).
  EXPECT_NE(o.find("\033[0;32m\033[44m\033[1;4;31m66 6F "), std::string::npos) << escaped(o);
  // B's 'c' and 'a' in the mark and the pattern, 't' in the pattern only.
  EXPECT_NE(o.find("\033[0;32m\033[44m\033[35m\033[1;4;31m63 61 \033[0;32m\033[35m"
                   "\033[1;4;31m74 "),
            std::string::npos)
      << escaped(o);
  // The blank after them is no difference: white space, cyan.
  EXPECT_NE(o.find("74 \033[0;36m20 \033[0;32m6A"), std::string::npos) << escaped(o);
  EXPECT_NE(o.find("            \033[1;31m^^ ^^ ^^                  ^^^\033[0m\n"),
            std::string::npos)
      << escaped(o);
  // Without colour: not one escape byte, the marker lines the same.
  const Result plain = run({"--diff", "--color=never", "-w", "8", "--classes",
                            "--mark", "16:18=44", "--find", "cat=35", a, b});
  EXPECT_EQ(plain.out, "*\n" + std::string(kLines));
}

// cmp's status: 2 for trouble, with the tool's message, and no count.
TEST(DiffTool, TroubleIsStatusTwo) {
  const std::string a = Files::write("fox-a", kA);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string missing = Files::path("no-such-file");
  const std::vector<Case> cases = {
      {{"--diff", a, missing}, "scribyte: cannot open '" + missing + "': No such file or directory\n"},
      {{"--diff", missing, a}, "scribyte: cannot open '" + missing + "': No such file or directory\n"},
      {{"--diff", a, Files::dir()},
       "scribyte: cannot open '" + Files::dir() + "': Is a directory\n"},
      {{"--diff", a}, "scribyte: --diff compares two inputs: give A and B (see --help)\n"},
      {{"--diff", a, a, a}, "scribyte: --diff compares two inputs: give A and B (see --help)\n"},
      {{"--diff", "-", "-"}, "scribyte: --diff: only one of A and B can be standard input\n"},
      {{"--diff", "--raw", a, a}, "scribyte: --diff draws lines: it does not go with --raw\n"},
      {{"--diff", "-w", "0", a, a}, "scribyte: --width must be at least 1\n"},
  };
  for (const Case &c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

TEST(DiffTool, AWriteErrorIsStatusTwo) {
  const std::string a = Files::write("fox-a", kA), b = Files::write("fox-b", kB);
  for (const std::string &second : {a, b}) {
    const Result r = run_tool({"--diff", a, second}, "", true);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "scribyte: cannot write to standard output: No space left on device\n");
  }
}

// A reader that goes away ends the tool quietly: 1 once a difference was
// found, 2 before.
TEST(DiffTool, AReaderThatGoesAway) {
  std::string a(4 << 20, 'a'), b = a;
  for (size_t at = 0; at < b.size(); at += 4096) b[at] = 'b';
  const std::string pa = Files::write("big-a", a), pb = Files::write("big-b", b),
                    pc = Files::write("big-c", a);
  struct Case {
    std::string second;
    std::vector<std::string> more;
    int status;
  };
  for (const Case &c : {Case{pb, {}, 1}, Case{pc, {"-v"}, 2}}) {
    scribyte_test::Run run;
    run.args = {"--diff"};
    run.args.insert(run.args.end(), c.more.begin(), c.more.end());
    run.args.push_back(pa);
    run.args.push_back(c.second);
    run.close_stdout_after = 1000;
    const Result r = run_tool(run);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
  }
}

// The memory does not grow with the inputs: two files of 256 MiB (holes,
// quick to read) compared with a few differences far apart.
TEST(DiffTool, MemoryStaysConstant) {
  const std::string a = Files::path("sparse-a"), b = Files::path("sparse-b");
  for (const std::string &p : {a, b}) {
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(256) << 20), 0);
    if (p == b) {
      for (off_t at : {off_t(100), off_t(64) << 20, (off_t(256) << 20) - 1})
        ASSERT_EQ(pwrite(fd, "x", 1, at), 1);
    }
    close(fd);
  }
  const char *tool = std::getenv("SCRIBYTE_TOOL");
  if (tool == nullptr || *tool == '\0') tool = SCRIBYTE_TOOL_PATH;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(tool, tool, "--diff", a.c_str(), b.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  // ru_maxrss in KiB; a sanitized build starts larger.
  EXPECT_LT(usage.ru_maxrss, 96 * 1024);
  unlink(a.c_str());
  unlink(b.c_str());
}

TEST(DiffTool, HelpNamesTheDiffAndItsRendition) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--diff A B           compare two FILEs, A and B"), std::string::npos);
  EXPECT_NE(r.out.find("--diff "), std::string::npos);
  EXPECT_NE(r.out.find("ESC [ 1;4;31m"), std::string::npos);
  EXPECT_NE(r.out.find("0 when A and B are equal, 1 when they differ, 2"), std::string::npos);
}

}  // namespace
