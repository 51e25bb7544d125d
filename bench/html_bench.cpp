// SPDX-License-Identifier: MIT
// The HTML form's cost beside the lines form's: the same bytes and runs
// drawn into memory (a buffer sized by scribyte_bound()) in either form,
// at 1, 4 and 16 MiB so that the time per byte shows whether it stays
// linear; and the size of the HTML beside the plain lines.
//
//   scribyte_html_bench [flags]    times lines/<case>/<MiB> and
//                                  html/<case>/<MiB>, after the sizes
//   scribyte_html_bench --sizes    the sizes alone
//
// Cases: "default" (every byte in the default string, as the tool draws a
// dump without colour options), "change4" (a run every 4 bytes through 4
// strings) and "classes" (random bytes in the strings the tool's
// --classes gives each byte class). Every run is checked first: the
// calls must succeed within the bound.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scribyte_draw.h"

namespace {

// The tool's byte classes and their strings (tools/paint.c).
const char *const kClassAttrs[] = {"\033[0;90m", "\033[0;32m", "\033[0;36m", "\033[0;35m",
                                   "\033[0;33m"};
int byte_class(unsigned char b) {
  if (b == 0) return 0;
  if (b == ' ' || (b >= '\t' && b <= '\r')) return 2;
  if (b >= 0x21 && b <= 0x7E) return 1;
  if (b < 0x80) return 3;
  return 4;
}

const char *const kAttrs[] = {"\033[0;32m", "\033[7m", "\033[1;38;5;208m", "\033[4m"};

struct Input {
  std::string name;
  std::vector<unsigned char> bytes;
  std::vector<scribyte_run> runs;
};

Input make_input(const std::string &name, size_t size) {
  Input in;
  in.name = name;
  in.bytes.resize(size);
  uint32_t x = 0x9E3779B9u;  // xorshift: every byte value, fixed sequence
  for (auto &b : in.bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x >> 24);
  }
  if (name == "change4") {
    for (size_t at = 0, i = 0; at < size; at += 4, ++i) in.runs.push_back({at, kAttrs[i % 4]});
  } else if (name == "classes") {
    for (size_t at = 0; at < size; ++at) {
      const char *attr = kClassAttrs[byte_class(in.bytes[at])];
      if (in.runs.empty() || in.runs.back().attr != attr) in.runs.push_back({at, attr});
    }
  }
  return in;
}

// A buffer of the bound's size for a call.
void size_for(const Input &in, scribyte_form form, unsigned flags, std::vector<char> &buffer) {
  const scribyte_options o{16, form, flags, 0};
  const size_t bound = scribyte_bound(&o, in.bytes.size(), in.runs.data(), in.runs.size());
  if (buffer.size() < bound) buffer.resize(bound);
}

// One call into the buffer; the bytes written.
size_t draw(const Input &in, scribyte_form form, unsigned flags, std::vector<char> &buffer) {
  const scribyte_options o{16, form, flags, 0};
  scribyte_sink sink = scribyte_to_buffer(buffer.data(), buffer.size());
  if (scribyte_draw(&o, in.bytes.data(), in.bytes.size(), in.runs.data(), in.runs.size(),
                    &sink) != 0) {
    std::fprintf(stderr, "%s: the draw failed\n", in.name.c_str());
    std::exit(2);
  }
  return sink.written;
}

// The HTML of 64 KiB of random bytes coloured by class beside the plain
// lines of the same bytes, and each case's bytes per input byte.
void print_sizes() {
  std::vector<char> buffer;
  const Input classes = make_input("classes", 64 * 1024);
  size_for(classes, SCRIBYTE_HTML, 0, buffer);
  const size_t plain = draw(classes, SCRIBYTE_LINES, SCRIBYTE_PLAIN, buffer);
  const size_t html = draw(classes, SCRIBYTE_HTML, 0, buffer);
  std::printf("64 KiB, 16 a row, classes: HTML %zu bytes, plain lines %zu bytes: %.2f times\n",
              html, plain, static_cast<double>(html) / plain);
  for (const char *name : {"default", "change4", "classes"}) {
    const Input in = make_input(name, 1 << 20);
    size_for(in, SCRIBYTE_HTML, 0, buffer);
    const size_t lines = draw(in, SCRIBYTE_LINES, 0, buffer);
    const size_t h = draw(in, SCRIBYTE_HTML, 0, buffer);
    std::printf("1 MiB %s: lines %.2f, HTML %.2f bytes per input byte\n", name,
                static_cast<double>(lines) / in.bytes.size(),
                static_cast<double>(h) / in.bytes.size());
  }
  std::fflush(stdout);
}

void register_benchmarks() {
  for (const char *name : {"default", "change4", "classes"}) {
    for (size_t mib : {1, 4, 16}) {
      auto *in = new Input(make_input(name, mib << 20));  // kept for the run
      for (const scribyte_form form : {SCRIBYTE_LINES, SCRIBYTE_HTML}) {
        const std::string label = std::string(form == SCRIBYTE_HTML ? "html/" : "lines/") + name +
                                  "/" + std::to_string(mib);
        benchmark::RegisterBenchmark(label.c_str(), [in, form](benchmark::State &state) {
          // Sized once: the bound measures every run's string.
          std::vector<char> buffer;
          size_for(*in, form, 0, buffer);
          size_t written = draw(*in, form, 0, buffer);
          for (auto _ : state) {
            written = draw(*in, form, 0, buffer);
            benchmark::DoNotOptimize(buffer.data());
          }
          state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in->bytes.size()));
          state.counters["out_per_in"] = static_cast<double>(written) / in->bytes.size();
        })->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  print_sizes();
  if (argc > 1 && std::strcmp(argv[1], "--sizes") == 0) return 0;
  benchmark::Initialize(&argc, argv);
  register_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
