// The dump's speed: the library against two baselines on the same inputs.
//
//   library  scribyte()
//   plain    plain_scribyte(), one formatted write per piece
//   limit    the same bytes, precomputed, handed to the stream in one fwrite
//   copied   the same bytes in 4096-byte fwrites: each byte is copied once
//            into the stream's buffer, as any writer's bytes are that are
//            not handed over in one piece larger than that buffer (the
//            limit's single write of megabytes to /dev/null touches none)
//
// Standard output is pointed at /dev/null through a fully buffered stream
// before anything is timed; the benchmark's own report still goes to the
// terminal, because std::cout keeps the stream it was set up with.
//
// Modes:
//   scribyte_bench [benchmark flags]   time every case (Google Benchmark)
//   scribyte_bench --check             only check that library, model and
//                                      precomputed bytes agree on every input
//   scribyte_bench --instructions[=B]  run each case and baseline (or only
//                                      baseline B) once, dumping callgrind
//                                      counts after each; meant for
//                                      valgrind --tool=callgrind
//                                      (bench/report.sh reads the dumps)
//
// Every mode checks the bytes first and stops if any case disagrees.
//
// Inputs with a change list of thousands of pairs are called with an
// argument block prepared at run time (bench_variadic_call below), checked
// against the same call built by libffi; the library and the model are
// called the same way on the same case.

#include <benchmark/benchmark.h>
#include <ffi.h>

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

// Calls fn with args[0..5] in the integer argument registers and
// args[6..count) on the stack, the way a compiled x86-64 call with that
// many integer and pointer arguments passes them: one copy of a prepared
// argument block, with no per-argument work. libffi (used by --check to
// cross-check this call) classifies and copies each argument on every
// call, which for a change at every byte costs more than the dump itself.
#if defined(__x86_64__)
#define SCRIBYTE_BENCH_BLOCK_CALL 1
extern "C" int bench_variadic_call(DumpFn fn, const uint64_t *args,
                                   size_t count);
asm(R"(
        .text
        .p2align 4
        .type bench_variadic_call, @function
bench_variadic_call:
        push %rbp
        mov %rsp, %rbp
        mov %rdi, %r11
        mov %rsi, %r10
        lea -6(%rdx), %rcx
        lea (,%rcx,8), %rax
        sub %rax, %rsp
        and $-16, %rsp
        lea 48(%r10), %rsi
        mov %rsp, %rdi
        cld
        rep movsq
        mov 0(%r10), %rdi
        mov 8(%r10), %rsi
        mov 16(%r10), %rdx
        mov 24(%r10), %rcx
        mov 32(%r10), %r8
        mov 40(%r10), %r9
        xor %eax, %eax
        call *%r11
        leave
        ret
        .size bench_variadic_call, .-bench_variadic_call
)");
#else
#define SCRIBYTE_BENCH_BLOCK_CALL 0  // elsewhere libffi makes the timed call
#endif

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

  // The call with a change list: a prepared argument block, and the same
  // call described for libffi.
  const void *buf = nullptr;
  std::vector<uint64_t> args;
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
      // Integers take a whole 8-byte slot; the callee reads the low half.
      args = {reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(len),
              static_cast<uint32_t>(width), static_cast<uint32_t>(mark)};
      for (size_t i = 0; i < attrs.size(); ++i) {
        args.push_back(reinterpret_cast<uintptr_t>(attrs[i]));
        args.push_back(static_cast<uint32_t>(nexts[i]));
      }
      while (args.size() < 6) args.push_back(0);
    }
    expected = scribyte_test::capture_stdout([&] { call_ffi(plain_scribyte); });
  }

  // The timed call.
  void call(DumpFn fn) {
#if SCRIBYTE_BENCH_BLOCK_CALL
    if (step == 0)
      fn(buf, len, width, mark);
    else
      bench_variadic_call(fn, args.data(), args.size());
#else
    call_ffi(fn);
#endif
  }

  // The reference call: libffi builds the variadic call by the ABI's rules.
  void call_ffi(DumpFn fn) {
    if (step == 0) {
      fn(buf, len, width, mark);
    } else {
      ffi_arg result;
      ffi_call(&cif, FFI_FN(fn), &result, values.data());
    }
  }

  void limit() { std::fwrite(expected.data(), 1, expected.size(), stdout); }

  void copied() {
    constexpr size_t kPiece = 4096;
    const char *p = expected.data();
    size_t left = expected.size();
    while (left > 0) {
      const size_t n = left < kPiece ? left : kPiece;
      std::fwrite(p, 1, n, stdout);
      p += n;
      left -= n;
    }
  }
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

// Against the bytes the model writes when libffi calls it: the library
// and the model through the timed call, the library through libffi, and
// the limit and copied baselines. Prints a line per case on `report`;
// returns the failures.
int check(std::vector<Case> &cases, FILE *report) {
  using scribyte_test::capture_stdout;
  int failed = 0;
  for (auto &c : cases) {
    const bool ok =
        !c.expected.empty() &&
        capture_stdout([&] { c.call(scribyte); }) == c.expected &&
        capture_stdout([&] { c.call(plain_scribyte); }) == c.expected &&
        capture_stdout([&] { c.call_ffi(scribyte); }) == c.expected &&
        capture_stdout([&] { c.limit(); }) == c.expected &&
        capture_stdout([&] { c.copied(); }) == c.expected;
    std::fprintf(report, "%s %s: %d input bytes, %zu output bytes\n",
                 ok ? "ok  " : "FAIL", c.name, c.len, c.expected.size());
    if (!ok) ++failed;
  }
  std::fprintf(report, "%zu passed, %d failed\n", cases.size() - failed,
               failed);
  std::fflush(report);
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
// `only`, when not empty, names the one baseline to run.
void instructions(std::vector<Case> &cases, const std::string &only) {
  null_stdout();
  struct Baseline {
    const char *name;
    void (*run)(Case &);
  };
  const Baseline baselines[] = {
      {"library", [](Case &c) { c.call(scribyte); }},
      {"plain", [](Case &c) { c.call(plain_scribyte); }},
      {"limit", [](Case &c) { c.limit(); }},
      {"copied", [](Case &c) { c.copied(); }},
  };
  for (auto &c : cases) {
    for (const Baseline &b : baselines) {
      if (!only.empty() && only != b.name) continue;
      const std::string name = std::string(c.name) + "/" + b.name;
      b.run(c);
      CALLGRIND_ZERO_STATS;
      b.run(c);
      CALLGRIND_DUMP_STATS_AT(name.c_str());
    }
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
    benchmark::RegisterBenchmark((base + "/copied").c_str(),
                                 [k](benchmark::State &state) {
                                   for (auto _ : state) k->copied();
                                   state.SetBytesProcessed(state.iterations() *
                                                           k->len);
                                 });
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
  null_stdout();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  return 0;
}
