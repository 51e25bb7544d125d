// The dump's speed: the library against two baselines on the same inputs.
//
//   library  scribyte()
//   plain    plain_scribyte(), one formatted write per piece
//   limit    the same bytes, precomputed, handed to the stream in one fwrite
//
// Standard output is pointed at /dev/null through a fully buffered stream
// before anything is timed; the benchmark's own report still goes to the
// terminal, because std::cout keeps the stream it was set up with.
//
// Modes:
//   scribyte_bench [benchmark flags]   time every case (Google Benchmark)
//   scribyte_bench --check             only check that library, model and
//                                      precomputed bytes agree on every input
//   scribyte_bench --instructions      run each case and baseline once,
//                                      dumping callgrind counts after each;
//                                      meant for valgrind --tool=callgrind
//                                      (bench/report.sh reads the dumps)
//
// Inputs with a change list of thousands of pairs are called through
// libffi, whose variadic call is built at run time; the library and the
// model are called the same way on the same case.

#include <benchmark/benchmark.h>
#include <ffi.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture.hpp"
#include "plain_model.h"
#include "scribyte.h"

namespace {

using DumpFn = int (*)(const void *, int, int, int, ...);

// Attribute strings the change cases cycle through.
const char *const kAttrs[] = {"\033[7m", "\033[32m", "\033[1;31m", "\033[0m"};

struct Case {
  const char *name;
  int len;
  int width;
  int step;  // a change every `step` bytes from byte 0; 0: no change

  std::vector<unsigned char> bytes;
  int mark = SCRIBYTE_NO_MARK;
  std::vector<const char *> attrs;  // change list: attrs[i], nexts[i]
  std::vector<int> nexts;
  std::string expected;  // what the model writes; the limit writes it

  // libffi call, for cases with a change list
  const void *buf = nullptr;
  ffi_cif cif{};
  std::vector<ffi_type *> types;
  std::vector<void *> values;

  Case(const char *n, int l, int w, int s) : name(n), len(l), width(w), step(s) {}

  void prepare() {
    bytes.resize(static_cast<size_t>(len));
    uint32_t x = 0x9E3779B9u;  // xorshift: every byte value, fixed sequence
    for (auto &b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<unsigned char>(x >> 24);
    }
    buf = bytes.data();
    if (step > 0) {
      mark = 0;
      for (int at = 0, i = 0; at < len; at += step, ++i) {
        attrs.push_back(kAttrs[i % 4]);
        nexts.push_back(at + step < len ? at + step : -1);
      }
      types = {&ffi_type_pointer, &ffi_type_sint, &ffi_type_sint,
               &ffi_type_sint};
      values = {&buf, &len, &width, &mark};
      for (size_t i = 0; i < attrs.size(); ++i) {
        types.push_back(&ffi_type_pointer);
        types.push_back(&ffi_type_sint);
        values.push_back(&attrs[i]);
        values.push_back(&nexts[i]);
      }
      if (ffi_prep_cif_var(&cif, FFI_DEFAULT_ABI, 4,
                           static_cast<unsigned>(types.size()),
                           &ffi_type_sint, types.data()) != FFI_OK) {
        std::fprintf(stderr, "%s: ffi_prep_cif_var failed\n", name);
        std::exit(2);
      }
    }
    expected = scribyte_test::capture_stdout([&] { call(plain_scribyte); });
  }

  void call(DumpFn fn) {
    if (step == 0) {
      fn(buf, len, width, mark);
    } else {
      ffi_arg result;
      ffi_call(&cif, FFI_FN(fn), &result, values.data());
    }
  }

  void limit() { std::fwrite(expected.data(), 1, expected.size(), stdout); }
};

std::vector<Case> make_cases() {
  constexpr int kLarge = 64 * 1024;
  std::vector<Case> cases;
  cases.emplace_back("row16", kLarge, 16, 0);     // 16 a row, no change
  cases.emplace_back("change4", kLarge, 16, 4);   // a change every 4 bytes
  cases.emplace_back("change1", kLarge, 16, 1);   // a change at every byte
  cases.emplace_back("width1", kLarge, 1, 0);
  cases.emplace_back("width64", kLarge, 64, 0);
  cases.emplace_back("small16", 16, 16, 0);       // the interactive call
  for (auto &c : cases) c.prepare();
  return cases;
}

// Library and limit against the model's bytes. Returns the failures.
int check(std::vector<Case> &cases) {
  int failed = 0;
  for (auto &c : cases) {
    const std::string library =
        scribyte_test::capture_stdout([&] { c.call(scribyte); });
    const std::string limit = scribyte_test::capture_stdout([&] { c.limit(); });
    const bool ok = library == c.expected && limit == c.expected &&
                    !c.expected.empty();
    std::printf("%s %s: %d input bytes, %zu output bytes\n",
                ok ? "ok  " : "FAIL", c.name, c.len, c.expected.size());
    if (!ok) ++failed;
  }
  return failed;
}

void null_stdout() {
  FILE *null = std::fopen("/dev/null", "w");
  if (null == nullptr || std::setvbuf(null, nullptr, _IOFBF, BUFSIZ) != 0) {
    std::perror("/dev/null");
    std::exit(2);
  }
  stdout = null;
}

// One run of each case and baseline, each followed by a callgrind dump
// named "case/baseline"; the counts are zeroed before each run. A first,
// uncounted run settles lazy binding and the stream's buffer.
void instructions(std::vector<Case> &cases) {
  null_stdout();
  for (auto &c : cases) {
    const std::string prefix = std::string(c.name) + "/";
    c.call(scribyte);
    c.call(plain_scribyte);
    c.limit();
    CALLGRIND_ZERO_STATS;
    c.call(scribyte);
    CALLGRIND_DUMP_STATS_AT((prefix + "library").c_str());
    CALLGRIND_ZERO_STATS;
    c.call(plain_scribyte);
    CALLGRIND_DUMP_STATS_AT((prefix + "plain").c_str());
    CALLGRIND_ZERO_STATS;
    c.limit();
    CALLGRIND_DUMP_STATS_AT((prefix + "limit").c_str());
  }
  std::fflush(stdout);
}

void register_benchmarks(std::vector<Case> &cases) {
  for (auto &c : cases) {
    Case *k = &c;
    const std::string base = c.name;
    benchmark::RegisterBenchmark((base + "/library").c_str(),
                                 [k](benchmark::State &state) {
                                   for (auto _ : state) k->call(scribyte);
                                   state.SetBytesProcessed(state.iterations() *
                                                           k->len);
                                 });
    benchmark::RegisterBenchmark((base + "/plain").c_str(),
                                 [k](benchmark::State &state) {
                                   for (auto _ : state) k->call(plain_scribyte);
                                   state.SetBytesProcessed(state.iterations() *
                                                           k->len);
                                 });
    benchmark::RegisterBenchmark((base + "/limit").c_str(),
                                 [k](benchmark::State &state) {
                                   for (auto _ : state) k->limit();
                                   state.SetBytesProcessed(state.iterations() *
                                                           k->len);
                                 });
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool check_only = false, count = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check_only = true;
    } else if (std::strcmp(argv[i], "--instructions") == 0) {
      count = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;

  std::vector<Case> cases = make_cases();
  const int failed = check(cases);
  std::printf("%zu passed, %d failed\n", cases.size() - failed, failed);
  std::fflush(stdout);
  if (failed != 0) return 1;
  if (check_only) return 0;
  if (count) {
    instructions(cases);
    return 0;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  register_benchmarks(cases);
  null_stdout();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  return 0;
}
