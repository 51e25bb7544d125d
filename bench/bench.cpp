// SPDX-License-Identifier: MIT
// The dump's speed: the library against two baselines on the same inputs,
// and the draw library's forms beside them.
//
//   library       scribyte()
//   plain         plain_scribyte(), one formatted write per piece
//   copied        the same bytes, precomputed, handed to the stream in the
//                 pieces the library hands it (recorded from the library's
//                 own call): what any writer pays that copies its bytes
//                 into the stream, without producing them
//   draw_moves    scribyte_draw(), the moves form, into the stream
//   lines         scribyte_draw(), the lines form in colour
//   lines_plain   the lines form without colour
//   lines_copied  the coloured lines, precomputed, handed over as `copied`
//                 (the last four for row16, width64, change4, change1 and
//                 classes only)
//
// Standard output is pointed at /dev/null through a fully buffered stream
// with a 64 KiB buffer of the benchmark's own before anything is run (the C
// library ignores the size asked for when it is given no buffer); the
// benchmark's own report still goes to the terminal, because std::cout
// keeps the stream it was set up with.
//
// Modes:
//   scribyte_bench [benchmark flags]   time every case (Google Benchmark)
//   scribyte_bench --check             only check that library, model and
//                                      precomputed bytes agree on every
//                                      input, and print the output bytes
//                                      and pieces of each
//   scribyte_bench --instructions[=B]  run each case and baseline (or only
//                                      baseline B) once, dumping callgrind
//                                      counts after each; meant for
//                                      valgrind --tool=callgrind
//                                      (bench/report.sh reads the dumps)
//
// Every mode checks the bytes first and stops if any case disagrees.
//
// Change lists are real variadic arguments, passed by the tool's
// change_call_to() (tests/support/change_call/change_call.h): from a prepared argument block
// where the platform's calling convention is known, through libffi
// elsewhere. The check also makes every call through libffi. The call/...
// benchmarks time the call alone, per pair, each way.

#include <benchmark/benchmark.h>

// The counting mode needs valgrind's client requests; without the header
// the benchmark still builds, and --instructions says it cannot count.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define SCRIBYTE_BENCH_CALLGRIND 1
#else
#define SCRIBYTE_BENCH_CALLGRIND 0
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "capture.hpp"
#include "lines_model.h"
#include "plain_model.h"
#include "scribyte.h"
#include "scribyte_draw.h"

extern "C" {
#include "change_call.h"
}

namespace {

// Attribute strings the change cases cycle through.
const char *const kAttrs[] = {"\033[7m", "\033[32m", "\033[1;31m", "\033[0m"};

// The tool's byte classes (tools/scribyte.c): NUL, printable, white space,
// other control, non-ASCII.
const char *const kClassAttrs[] = {"\033[0;90m", "\033[0;32m", "\033[0;36m",
                                   "\033[0;35m", "\033[0;33m"};

int byte_class(unsigned char b) {
  if (b == 0) return 0;
  if (b == ' ' || (b >= '\t' && b <= '\r')) return 2;
  if (b > ' ' && b < 0x7F) return 1;
  if (b < 0x80) return 3;
  return 4;
}

enum class Changes { none, every_step, classes };

struct Case {
  std::string name;
  int len;
  int width;
  Changes changes;
  int step;  // every_step: a change every `step` bytes from byte 0

  std::vector<unsigned char> bytes;
  int mark = SCRIBYTE_NO_MARK;
  std::vector<change_pair> pairs;
  std::string expected;          // what the model writes
  std::vector<size_t> pieces;    // the sizes the library hands the stream
  // The draw library's forms: the same changes as runs, the lines the
  // lines model writes, colour and plain, and the pieces of the coloured
  // lines.
  bool draws = false;
  std::vector<scribyte_run> runs;
  std::string lines, plain_lines;
  std::vector<size_t> line_pieces;

  Case(std::string n, int l, int w, Changes c, int s = 0)
      : name(std::move(n)), len(l), width(w), changes(c), step(s) {}

  void prepare() {
    bytes.resize(static_cast<size_t>(len));
    uint32_t x = 0x9E3779B9u;  // xorshift: every byte value, fixed sequence
    for (auto &b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<unsigned char>(x >> 24);
    }
    std::vector<int> starts;
    std::vector<const char *> attrs;
    if (changes == Changes::every_step) {
      for (int at = 0, i = 0; at < len; at += step, ++i) {
        starts.push_back(at);
        attrs.push_back(kAttrs[i % 4]);
      }
    } else if (changes == Changes::classes) {
      for (int at = 0; at < len; ++at) {
        const char *attr = kClassAttrs[byte_class(bytes[at])];
        if (attrs.empty() || attrs.back() != attr) {
          starts.push_back(at);
          attrs.push_back(attr);
        }
      }
    }
    if (!starts.empty()) mark = starts[0];
    for (size_t i = 0; i < starts.size(); ++i)
      pairs.push_back({attrs[i], i + 1 < starts.size() ? starts[i + 1] : -1});
    expected = scribyte_test::capture_stdout([&] { call_ffi(plain_scribyte); });
    draws = name == "row16" || name == "width64" || name == "change4" ||
            name == "change1" || name == "classes";
    if (!draws) return;
    for (size_t i = 0; i < starts.size(); ++i)
      runs.push_back(scribyte_run{static_cast<size_t>(starts[i]), attrs[i]});
    lines = model(false);
    plain_lines = model(true);
  }

  std::string model(bool plain) const {
    return scribyte_test::capture_stdout([&] {
      ::plain_lines(stdout, bytes.data(), bytes.size(), width, 0, runs.data(),
                    runs.size(), plain, 0);
    });
  }

  int draw(scribyte_form form, unsigned flags) const {
    const scribyte_options o{width, form, flags, 0};
    scribyte_sink sink = scribyte_to_stream(stdout);
    return scribyte_draw(&o, bytes.data(), bytes.size(), runs.data(), runs.size(), &sink);
  }

  void copied_lines() const {
    const char *p = lines.data();
    for (size_t n : line_pieces) {
      std::fwrite(p, 1, n, stdout);
      p += n;
    }
  }

  // The timed call.
  int call(change_call_target fn) const {
    if (pairs.empty()) return fn(bytes.data(), len, width, mark);
    return change_call_to(fn, bytes.data(), len, width, mark, pairs.data(),
                          pairs.size());
  }

  // The reference call: libffi builds the variadic call by the ABI's rules.
  int call_ffi(change_call_target fn) const {
    if (pairs.empty()) return fn(bytes.data(), len, width, mark);
    return change_call_ffi(fn, bytes.data(), len, width, mark, pairs.data(),
                           pairs.size());
  }

  void copied() const {
    const char *p = expected.data();
    for (size_t n : pieces) {
      std::fwrite(p, 1, n, stdout);
      p += n;
    }
  }

  double output_per_input() const {
    return static_cast<double>(expected.size()) / len;
  }
};

// The sizes of the writes a call hands the stream: an unbuffered stream
// passes each write on whole (the C library splits only writes of a few
// bytes, which the library does not make but for its closing move).
class PieceRecorder {
 public:
  template <typename F>
  std::vector<size_t> record(F &&draw) {
    cookie_io_functions_t io{};
    io.write = [](void *self, const char *, size_t n) -> ssize_t {
      static_cast<PieceRecorder *>(self)->sizes_.push_back(n);
      return static_cast<ssize_t>(n);
    };
    FILE *stream = fopencookie(this, "w", io);
    if (stream == nullptr || std::setvbuf(stream, nullptr, _IONBF, 0) != 0)
      std::abort();
    FILE *saved = stdout;
    stdout = stream;
    draw();
    stdout = saved;
    std::fclose(stream);
    return std::move(sizes_);
  }

 private:
  std::vector<size_t> sizes_;
};

std::vector<Case> make_cases() {
  constexpr int kLarge = 64 * 1024;
  std::vector<Case> cases;
  // 16 a row, no change: the reference the others are set beside.
  cases.emplace_back("row16", kLarge, 16, Changes::none);
  // Widths a terminal shows (up to 64: 272 columns), and wider: 226 is the
  // widest row of the default attribute string whose template fits its
  // fixed block, 246 the widest whose columns all stay below 1000.
  for (int w : {1, 8, 32, 64, 226, 227, 246, 247, 1000})
    cases.emplace_back("width" + std::to_string(w), kLarge, w, Changes::none);
  cases.emplace_back("change4", kLarge, 16, Changes::every_step, 4);
  cases.emplace_back("change1", kLarge, 16, Changes::every_step, 1);
  // Random bytes coloured by class as the tool's --classes does.
  cases.emplace_back("classes", kLarge, 16, Changes::classes);
  // One 16-byte row, the common interactive call.
  cases.emplace_back("small16", 16, 16, Changes::none);
  for (auto &c : cases) c.prepare();
  return cases;
}

// Against the bytes the model writes when libffi calls it: the library and
// the model through the timed call, the library through libffi, and the
// copied baseline. Records the pieces of the library's call. Prints a line
// per case on `report`; returns the failures.
int check(std::vector<Case> &cases, FILE *report) {
  using scribyte_test::capture_stdout;
  int failed = 0;
  for (auto &c : cases) {
    c.pieces = PieceRecorder().record([&] { c.call(scribyte); });
    size_t total = 0;
    for (size_t n : c.pieces) total += n;
    const bool ok =
        !c.expected.empty() && total == c.expected.size() &&
        capture_stdout([&] { c.call(scribyte); }) == c.expected &&
        capture_stdout([&] { c.call(plain_scribyte); }) == c.expected &&
        capture_stdout([&] { c.call_ffi(scribyte); }) == c.expected &&
        capture_stdout([&] { c.copied(); }) == c.expected;
    std::fprintf(report,
                 "%s %s: %d input bytes, %zu output bytes (%.2f per input "
                 "byte) in %zu pieces, %zu changes\n",
                 ok ? "ok  " : "FAIL", c.name.c_str(), c.len, c.expected.size(),
                 c.output_per_input(), c.pieces.size(), c.pairs.size());
    if (!ok) ++failed;
    if (!c.draws) continue;
    c.line_pieces = PieceRecorder().record([&] { c.draw(SCRIBYTE_LINES, 0); });
    size_t line_total = 0;
    for (size_t n : c.line_pieces) line_total += n;
    const struct {
      const char *form;
      bool ok;
      size_t size;
    } forms[] = {
        {"draw_moves", capture_stdout([&] { c.draw(SCRIBYTE_MOVES, 0); }) == c.expected,
         c.expected.size()},
        {"lines",
         line_total == c.lines.size() &&
             capture_stdout([&] { c.draw(SCRIBYTE_LINES, 0); }) == c.lines &&
             capture_stdout([&] { c.copied_lines(); }) == c.lines,
         c.lines.size()},
        {"lines_plain",
         capture_stdout([&] { c.draw(SCRIBYTE_LINES, SCRIBYTE_PLAIN); }) == c.plain_lines,
         c.plain_lines.size()},
    };
    for (const auto &f : forms) {
      std::fprintf(report, "%s %s/%s: %d input bytes, %zu output bytes (%.2f per input byte)\n",
                   f.ok ? "ok  " : "FAIL", c.name.c_str(), f.form, c.len, f.size,
                   static_cast<double>(f.size) / c.len);
      if (!f.ok) ++failed;
    }
  }
  std::fprintf(report, "%zu cases, %d failed\n", cases.size(), failed);
  std::fflush(report);
  return failed;
}

// Standard output to /dev/null through a buffer of this size, owned here.
constexpr size_t kStreamBuffer = 64 * 1024;

void null_stdout() {
  static char buffer[kStreamBuffer];
  FILE *null = std::fopen("/dev/null", "w");
  if (null == nullptr ||
      std::setvbuf(null, buffer, _IOFBF, sizeof buffer) != 0) {
    std::perror("/dev/null");
    std::exit(2);
  }
  stdout = null;
}

struct Baseline {
  const char *name;
  void (*run)(const Case &);
  bool draws;  // only for the cases drawn by the draw library too
  size_t (*output)(const Case &);
};

size_t moves_size(const Case &c) { return c.expected.size(); }
size_t lines_size(const Case &c) { return c.lines.size(); }

const Baseline kBaselines[] = {
    {"library", [](const Case &c) { c.call(scribyte); }, false, moves_size},
    {"plain", [](const Case &c) { c.call(plain_scribyte); }, false, moves_size},
    {"copied", [](const Case &c) { c.copied(); }, false, moves_size},
    {"draw_moves", [](const Case &c) { c.draw(SCRIBYTE_MOVES, 0); }, true, moves_size},
    {"lines", [](const Case &c) { c.draw(SCRIBYTE_LINES, 0); }, true, lines_size},
    {"lines_plain", [](const Case &c) { c.draw(SCRIBYTE_LINES, SCRIBYTE_PLAIN); }, true,
     [](const Case &c) { return c.plain_lines.size(); }},
    {"lines_copied", [](const Case &c) { c.copied_lines(); }, true, lines_size},
};

// One run of each case and baseline, each followed by a callgrind dump
// named "case/baseline"; the counts are zeroed before each run. A first,
// uncounted run settles lazy binding, the stream's buffer and the call's
// stack. `only`, when not empty, names the one baseline to run.
void instructions(const std::vector<Case> &cases, const std::string &only) {
  null_stdout();
  for (const auto &c : cases) {
    for (const Baseline &b : kBaselines) {
      if (!only.empty() && only != b.name) continue;
      if (b.draws && !c.draws) continue;
      const std::string name = c.name + "/" + b.name;
      b.run(c);
      CALLGRIND_ZERO_STATS;
      b.run(c);
      CALLGRIND_DUMP_STATS_AT(name.c_str());
    }
  }
  std::fflush(stdout);
}

void register_benchmarks(const std::vector<Case> &cases) {
  for (const auto &c : cases) {
    for (const Baseline &b : kBaselines) {
      if (b.draws && !c.draws) continue;
      const Case *k = &c;
      void (*run)(const Case &) = b.run;
      const double out_per_in = static_cast<double>(b.output(c)) / c.len;
      benchmark::RegisterBenchmark(
          (c.name + "/" + b.name).c_str(),
          [k, run, out_per_in](benchmark::State &state) {
            for (auto _ : state) run(*k);
            state.SetBytesProcessed(state.iterations() * k->len);
            state.counters["out_per_in"] = out_per_in;
          })
          // On a shared machine the fastest repetition is the one least
          // disturbed; report.sh shows it beside the median.
          ->ComputeStatistics("min", [](const std::vector<double> &v) {
            return *std::min_element(v.begin(), v.end());
          });
    }
  }
}

// The call with a run-time change list alone, to a function that reads
// nothing: what passing a list of n pairs costs, per pair, through each
// way change_call.h has.
int read_nothing(const void *, int, int, int, ...) { return 0; }

void register_call_benchmarks() {
  struct Way {
    const char *name;
    int (*call)(change_call_target, const void *, int, int, int,
                const change_pair *, size_t);
  };
  std::vector<Way> ways = {{"ffi", change_call_ffi}};
#if CHANGE_CALL_BLOCK
  ways.push_back({"block", change_call_block});
#endif
  for (const Way &way : ways) {
    for (size_t n : {1000u, 10000u, 100000u, 1000000u}) {
      auto call = way.call;
      benchmark::RegisterBenchmark(
          ("call/" + std::string(way.name) + "/" + std::to_string(n)).c_str(),
          [call, n](benchmark::State &state) {
            std::vector<change_pair> pairs(n, change_pair{"", -1});
            for (auto _ : state)
              call(read_nothing, nullptr, 0, 0, 0, pairs.data(), n);
            state.SetItemsProcessed(state.iterations() *
                                    static_cast<int64_t>(n));
            // Every run carries the same counters, or the CSV report
            // fails when random interleaving runs one of these first.
            state.counters["out_per_in"] = 0;
          })
          ->UseRealTime()  // libffi makes a long list's call on a thread
          ->ComputeStatistics("min", [](const std::vector<double> &v) {
            return *std::min_element(v.begin(), v.end());
          });
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool check_only = false, count = false;
  std::string only;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check_only = true;
    } else if (std::strcmp(argv[i], "--instructions") == 0) {
      count = true;
    } else if (std::strncmp(argv[i], "--instructions=", 15) == 0) {
      count = true;
      only = argv[i] + 15;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;

  std::vector<Case> cases = make_cases();
  // Only --check reports on standard output; otherwise it carries the
  // benchmark's report alone.
  if (check(cases, check_only ? stdout : stderr) != 0) return 1;
  if (check_only) return 0;
  if (count) {
    if (!SCRIBYTE_BENCH_CALLGRIND) {
      std::fprintf(stderr, "built without valgrind/callgrind.h: cannot count\n");
      return 2;
    }
    instructions(cases, only);
    return 0;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  register_benchmarks(cases);
  register_call_benchmarks();
  null_stdout();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  return 0;
}
