// SPDX-License-Identifier: MIT
// The renderer on a table of cases, for comparing one architecture's
// output with another's: scripts/cross-check.sh builds this program
// statically with each cross compiler, runs it under qemu-user and sets
// every target's lines beside those of the native build.
//
// For each case it draws the dump with scribyte() and the plain model
// (cursor moves), and with scribyte_draw() in both forms: the moves form,
// the lines form in colour and plain, each with and without squeezing,
// in one call and window by window, into a buffer, a callback and a
// stream. Within one run it checks what must hold on any machine (the
// moves form is scribyte()'s bytes and the model's, windows put together
// are the one call, a plain line is the coloured line without its SGR
// sequences, the bound is never short) and prints one line a case and
// form: its result codes, byte count and a 64-bit FNV-1a digest of the
// bytes. A broken in-run check prints a MISMATCH line and the program
// exits 1; differing digests between targets are the script's to find.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "capture.hpp"
#include "plain_model.h"
#include "scribyte.h"
#include "scribyte_draw.h"

namespace {

int failures = 0;

uint64_t fnv1a(const std::string &bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

void mismatch(const std::string &name, const char *what) {
  printf("MISMATCH %s: %s\n", name.c_str(), what);
  ++failures;
}

// The data of a case: a deterministic pattern, the same on every target.
enum Fill { kRandom, kZero, kRepeat, kAscii };

std::vector<unsigned char> make_data(size_t size, Fill fill, uint32_t seed) {
  std::vector<unsigned char> data(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    switch (fill) {
      case kRandom: data[i] = static_cast<unsigned char>(x >> 24); break;
      case kZero: data[i] = 0; break;
      case kRepeat: data[i] = static_cast<unsigned char>("ab\x01\xff"[i % 4]); break;
      case kAscii: data[i] = static_cast<unsigned char>(0x1e + i % 0x64); break;
    }
  }
  return data;
}

// Attribute strings, SGR only (the lines form takes no other).
const char *const kSgr[] = {
    "\033[7m",        "\033[0;32m",   "",           "\033[1;34m",
    "\033[38;5;208m", "\033[38:2::10:20:30m", "\033[m", "\033[4m\033[33m",
    "\033[0m",        "\033[1;4;5;7;31;42m",
};
const size_t kSgrCount = sizeof kSgr / sizeof kSgr[0];

// Runs at offsets picked by a pattern: none, one at 0, a few, many
// (past the registers a variadic call passes), and runs that repeat
// the string in force.
enum RunSet { kNoRuns, kAtZero, kFew, kMany, kRepeated, kEveryByte };

std::vector<scribyte_run> make_runs(size_t size, RunSet set, uint32_t seed) {
  std::vector<scribyte_run> runs;
  auto add = [&](size_t offset, const char *attr) {
    if (runs.empty() || offset > runs.back().offset) runs.push_back({offset, attr});
  };
  switch (set) {
    case kNoRuns: break;
    case kAtZero: add(0, kSgr[seed % kSgrCount]); break;
    case kFew:
      for (size_t i = 0; i < 4; ++i) add(1 + i * (size / 4 + 3), kSgr[(seed + i) % kSgrCount]);
      break;
    case kMany:
      for (size_t i = 0; i < 15; ++i) add(i * 3 + (i & 1), kSgr[(seed + i * 7) % kSgrCount]);
      break;
    case kRepeated:
      for (size_t i = 0; i < 12; ++i) add(2 * i + 1, kSgr[i % 3 == 2 ? 2 : 0]);
      break;
    case kEveryByte:
      for (size_t i = 0; i < 15 && i < size; ++i) add(i, kSgr[(seed + i) % kSgrCount]);
      break;
  }
  return runs;
}

// scribyte() with up to 15 pairs: the runs become the mark and the pairs,
// and the pairs after the last one that is met are never read.
std::string call_scribyte(int (*fn)(const void *, int, int, int, ...),
                          const std::vector<unsigned char> &data, int width,
                          const std::vector<scribyte_run> &runs) {
  const char *attr[15];
  int next[15];
  for (int i = 0; i < 15; ++i) {
    size_t k = static_cast<size_t>(i);
    attr[i] = k < runs.size() ? runs[k].attr : SCRIBYTE_DEFAULT_ATTR;
    next[i] = k + 1 < runs.size() ? static_cast<int>(runs[k + 1].offset) : -1;
  }
  int mark = runs.empty() ? SCRIBYTE_NO_MARK : static_cast<int>(runs[0].offset);
  int len = static_cast<int>(data.size());
  return scribyte_test::capture_stdout([&] {
    fn(data.data(), len, width, mark, attr[0], next[0], attr[1], next[1],
       attr[2], next[2], attr[3], next[3], attr[4], next[4], attr[5], next[5],
       attr[6], next[6], attr[7], next[7], attr[8], next[8], attr[9], next[9],
       attr[10], next[10], attr[11], next[11], attr[12], next[12], attr[13],
       next[13], attr[14], next[14]);
  });
}

struct Drawn {
  int rc = 0;
  std::string bytes;
};

// One call into a buffer sized by scribyte_bound().
Drawn draw_buffer(const scribyte_options &options,
                  const std::vector<unsigned char> &data,
                  const std::vector<scribyte_run> &runs, size_t *bound) {
  *bound = scribyte_bound(&options, data.size(), runs.data(), runs.size());
  std::vector<char> buffer(*bound + 1);
  scribyte_sink sink = scribyte_to_buffer(buffer.data(), *bound);
  Drawn d;
  d.rc = scribyte_draw(&options, data.data(), data.size(), runs.data(),
                       runs.size(), &sink);
  if (d.rc == 0) d.bytes.assign(buffer.data(), sink.written);
  return d;
}

int append(void *ctx, const char *bytes, size_t n) {
  static_cast<std::string *>(ctx)->append(bytes, n);
  return 0;
}

// The same dump window by window, rows_per_window rows a window (0: the
// split of the pattern 1, 0, 2, 3 rows, an empty window among them), into
// a callback.
Drawn draw_windows(const scribyte_options &options,
                   const std::vector<unsigned char> &data,
                   const std::vector<scribyte_run> &runs, size_t rows_per_window) {
  Drawn d;
  size_t state_size = scribyte_state_size(&options);
  std::vector<max_align_t> state(state_size / sizeof(max_align_t) + 1);
  d.rc = scribyte_begin(state.data(), state_size, &options);
  if (d.rc != 0) return d;
  const size_t width = static_cast<size_t>(options.width);
  const size_t pattern[] = {1, 0, 2, 3};
  size_t start = 0, next_run = 0;
  for (size_t i = 0;; ++i) {
    size_t rows = rows_per_window ? rows_per_window : pattern[i % 4];
    size_t end = start + rows * width;
    int last = end >= data.size();
    if (last) end = data.size();
    std::vector<scribyte_run> window;
    while (next_run < runs.size() && runs[next_run].offset < end) {
      window.push_back({runs[next_run].offset - start, runs[next_run].attr});
      ++next_run;
    }
    scribyte_sink sink = scribyte_to_callback(append, &d.bytes);
    d.rc = scribyte_window(state.data(), data.data() + start, end - start,
                           window.data(), window.size(), last, &sink);
    if (d.rc != 0 || last) return d;
    start = end;
  }
}

// One call into a stream.
Drawn draw_stream(const scribyte_options &options,
                  const std::vector<unsigned char> &data,
                  const std::vector<scribyte_run> &runs) {
  Drawn d;
  char *text = nullptr;
  size_t size = 0;
  FILE *memory = open_memstream(&text, &size);
  if (memory == nullptr) abort();
  scribyte_sink sink = scribyte_to_stream(memory);
  d.rc = scribyte_draw(&options, data.data(), data.size(), runs.data(),
                       runs.size(), &sink);
  fclose(memory);
  d.bytes.assign(text, size);
  free(text);
  return d;
}

// A line without its SGR sequences: what the plain lines must be.
std::string without_sgr(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\033' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && s[j] != 'm') ++j;
      i = j;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Result codes by name: errno values differ between architectures.
std::string code(int rc) {
  switch (rc) {
    case 0: return "0";
    case EINVAL: return "EINVAL";
    case EOVERFLOW: return "EOVERFLOW";
    case ENOBUFS: return "ENOBUFS";
    default: return "errno-" + std::to_string(rc);
  }
}

void print(const std::string &name, const char *form, const Drawn &d) {
  printf("%s %s %s n=%zu %016llx\n", name.c_str(), form, code(d.rc).c_str(),
         d.bytes.size(), static_cast<unsigned long long>(fnv1a(d.bytes)));
}

// Every way of drawing one form for one case; the one-call buffer result
// is printed, the others must equal it.
Drawn check_form(const std::string &name, const char *form,
                 const scribyte_options &options,
                 const std::vector<unsigned char> &data,
                 const std::vector<scribyte_run> &runs) {
  size_t bound = 0;
  Drawn one = draw_buffer(options, data, runs, &bound);
  print(name, form, one);
  std::string label = name + " " + form;
  if (one.rc == 0 && one.bytes.size() > bound) mismatch(label, "more bytes than the bound");
  Drawn stream = draw_stream(options, data, runs);
  if (stream.rc != one.rc || (one.rc == 0 && stream.bytes != one.bytes))
    mismatch(label, "a stream gets other bytes than a buffer");
  if (options.width >= 1 && one.rc == 0) {
    for (size_t rows : {1, 2, 7, 0}) {
      Drawn windows = draw_windows(options, data, runs, rows);
      if (windows.rc != 0 || windows.bytes != one.bytes) {
        mismatch(label, ("windows of " + std::to_string(rows) +
                         " rows differ from one call").c_str());
      }
    }
  }
  return one;
}

void run_case(const std::string &name, int width,
              const std::vector<unsigned char> &data,
              const std::vector<scribyte_run> &runs, uint64_t offset) {
  std::string lib = call_scribyte(scribyte, data, width, runs);
  std::string model = call_scribyte(plain_scribyte, data, width, runs);
  Drawn called{0, lib};
  print(name, "scribyte", called);
  if (lib != model) mismatch(name, "scribyte() differs from the plain model");

  scribyte_options moves = {width, SCRIBYTE_MOVES, 0, 0};
  Drawn m = check_form(name, "moves", moves, data, runs);
  if (width >= 1 && (m.rc != 0 || m.bytes != lib))
    mismatch(name, "the moves form differs from scribyte()");

  Drawn colour, plain;
  for (unsigned flags : {0u, SCRIBYTE_PLAIN, SCRIBYTE_SQUEEZE,
                         SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE}) {
    scribyte_options lines = {width, SCRIBYTE_LINES, flags, offset};
    static const char *const forms[] = {"lines", "lines-plain", "lines-squeeze",
                                        "lines-plain-squeeze"};
    Drawn d = check_form(name, forms[flags], lines, data, runs);
    if (flags == 0) colour = d;
    if (flags == SCRIBYTE_PLAIN) plain = d;
    if ((flags & SCRIBYTE_PLAIN) && d.bytes.find('\033') != std::string::npos)
      mismatch(name, "an escape byte in a plain dump");
  }
  if (colour.rc == 0 && plain.rc == 0 && without_sgr(colour.bytes) != plain.bytes)
    mismatch(name, "the plain lines are not the coloured lines without SGR");
}

}  // namespace

int main() {
  static const int widths[] = {1, 2, 3, 4, 7, 8, 15, 16, 17, 21, 22, 31, 32, 33, 64, 100};
  static const uint64_t offsets[] = {0, 0xfffffff0ull, 0x100000000ull,
                                     0x123456789abcull, 0xffffffffffffff00ull};
  uint32_t seed = 1;
  for (int width : widths) {
    const size_t w = static_cast<size_t>(width);
    const size_t sizes[] = {0, 1, w - 1, w, w + 1, 3 * w + 5, 9 * w, 1000};
    for (size_t size : sizes) {
      if (size == 0 && width != 16) continue;
      for (RunSet set : {kNoRuns, kAtZero, kFew, kMany, kRepeated, kEveryByte}) {
        ++seed;
        Fill fill = static_cast<Fill>(seed % 4);
        std::vector<unsigned char> data = make_data(size, fill, seed);
        std::vector<scribyte_run> runs = make_runs(size, set, seed);
        uint64_t offset = offsets[seed % 5];
        std::string name = "w" + std::to_string(width) + "/n" + std::to_string(size) +
                           "/r" + std::to_string(static_cast<int>(set)) + "/f" +
                           std::to_string(static_cast<int>(fill)) + "/o" +
                           std::to_string(static_cast<unsigned long long>(offset));
        run_case(name, width, data, runs, offset);
      }
    }
  }
  // Refused arguments and the edges of the shown offset.
  std::vector<unsigned char> some = make_data(40, kRandom, 7);
  run_case("w0/n40", 0, some, {}, 0);
  run_case("w-3/n40", -3, some, {}, 0);
  run_case("w16/n40/o-top", 16, some, {}, UINT64_MAX - 39);
  run_case("w16/n40/o-past", 16, some, {}, UINT64_MAX - 30);
  std::vector<unsigned char> zeros(16 * 40);
  run_case("w16/squeeze-zeros", 16, zeros, {}, 0x1000);
  std::vector<unsigned char> large = make_data(70000, kRandom, 11);
  run_case("w16/n70000", 16, large, make_runs(large.size(), kFew, 5), 0xffff0000ull);
  run_case("w23/n70000", 23, large, make_runs(large.size(), kMany, 6), 0);
  run_case("w16/squeeze-runs", 16, zeros, make_runs(zeros.size(), kMany, 3), 0x1000);

  printf("%s\n", failures ? "in-run checks FAILED" : "in-run checks passed");
  return failures ? 1 : 0;
}
