// SPDX-License-Identifier: MIT
// Fuzzes scribyte() against the plain one-write-per-piece model.
//
// The input is decoded into one call: the bytes, len, width, mark and a
// change list of up to 16 pairs whose attribute strings come from the
// input. The call is made twice with standard output captured, once to
// the library and once to the plain model, and the two byte streams must
// be identical; the library must also return 0. Built with AddressSanitizer
// and UndefinedBehaviorSanitizer, every byte buffer and attribute string
// is a heap block of exactly its size, so a read one byte past `len` or
// past a string's NUL stops the run.
//
// The list always passes 16 pairs as real arguments. Pairs after the
// decoded ones, and the 16th pair in any case, carry the offset -1, which
// is never met: however the decoded offsets fall, the last pair read ends
// the list, as a caller must ensure.
//
// Input layout (little-endian; a field past the end of the input reads
// as zeros):
//
//   u8 width mode, u32 width value
//   u8 len mode,   u16 len value
//   u8 mark mode,  u32 mark value
//   u8 pair count (taken modulo 17)
//   per pair:      u8 offset mode, u32 offset value (near the previous
//                  change, at a row's first or last byte, or anywhere),
//                  u8 attribute mode, then for a short attribute u8 length
//                  and that many bytes; for a mid-size or long one a u8
//   rest:          the dump's bytes, repeated to fill `len`
#include <stddef.h>
#include <stdint.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture.hpp"
#include "fuzz_input.hpp"
#include "pairs.hpp"
#include "plain_model.h"
#include "scribyte.h"

namespace {

constexpr int kPairs = 16;
constexpr int kMaxLen = 4096;

using scribyte_fuzz::Reader;

int32_t as_int(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Widths where a column count passes a power of ten or 2^31 somewhere in
// a row, the edges of the range, and powers of two, where fixed-size
// tables and buffers tend to end (each taken with a small offset).
const int64_t kEdgeWidths[] = {
    0,         -3,         -4,         INT_MIN,    333333328, 536870908,
    715827877, 715827882,  1073741820, 1431655761, INT_MAX,   33333330,
    16,        32,         64,         128,        256,       512,
    1024,      2048,       4096,
};

int decode_width(Reader &in) {
  const uint8_t mode = in.u8();
  const uint32_t raw = in.u32();
  switch (mode % 8) {
    case 4: return static_cast<int>(1 + raw % 300);
    case 5: return as_int(raw);
    case 6: return static_cast<int>(INT_MAX - raw % 256);
    case 7: {
      const int64_t edge = kEdgeWidths[raw % (sizeof kEdgeWidths / sizeof *kEdgeWidths)];
      return as_int(edge + static_cast<int64_t>((raw >> 8) % 9) - 4);
    }
    default: return static_cast<int>(1 + raw % 40);
  }
}

// With no row to draw (width below 1), len may be anything: the bytes
// are not there at all and must not be read.
int decode_len(Reader &in, bool rows) {
  const uint8_t mode = in.u8();
  const uint16_t raw = in.u16();
  if (!rows) {
    switch (mode % 4) {
      case 0: return raw % (kMaxLen + 1);
      case 1: return -static_cast<int>(raw);
      case 2: return INT_MAX - raw;
      default: return INT_MIN + raw;
    }
  }
  switch (mode % 8) {
    case 6: return -static_cast<int>(raw);
    case 7: return (raw & 1) != 0 ? INT_MIN : 0;
    default: return raw % (kMaxLen + 1);
  }
}

// An offset near `from` (the previous change), at the first or last byte
// of a row after it, or anywhere.
int decode_offset(Reader &in, int64_t from, int64_t len, int64_t width) {
  const uint8_t mode = in.u8();
  const uint32_t raw = in.u32();
  const int64_t span = len > 0 ? len : 0;
  switch (mode % 6) {
    case 0: return as_int(from + 1 + raw % 64);
    case 1: return as_int(from + 1 + raw % (span + 1));
    case 2: return as_int(from - raw % 3);  // the same or an earlier byte
    case 3: return as_int(-1 - static_cast<int64_t>(raw % 8));
    case 4: {
      if (width < 1) return as_int(raw);
      // The start of a row at most 4 rows on, or the byte before it.
      const int64_t row = (from > 0 ? from / width : 0) + 1 + raw % 4;
      return as_int(row * width - static_cast<int64_t>((raw >> 8) % 2));
    }
    default: return as_int(raw);
  }
}

int decode_mark(Reader &in, int64_t len) {
  const uint8_t mode = in.u8();
  const uint32_t raw = in.u32();
  const int64_t span = len > 0 ? len : 0;
  switch (mode % 4) {
    case 0: return as_int(static_cast<int64_t>(raw % (span + 2)) - 1);
    case 1: return static_cast<int>(raw % 64);
    case 2: return as_int(-1 - static_cast<int64_t>(raw % 4));
    default: return as_int(raw);
  }
}

// An attribute string as a heap block of exactly its size, or null.
struct Attr {
  char *text = nullptr;
  size_t size = 0;
};

Attr make_attr(const std::string &s) {
  Attr a;
  a.size = s.size();
  a.text = scribyte_fuzz::exact_copy(s);
  return a;
}

std::string sgr_of_size(size_t n, uint8_t seed) {
  std::string s = "\033[";
  while (s.size() + 1 < n) s += static_cast<char>('0' + (seed + s.size()) % 10);
  s += 'm';
  return s.substr(0, n);
}

Attr decode_attr(Reader &in) {
  const uint8_t mode = in.u8();
  switch (mode % 8) {
    case 0: return Attr{};  // null: drawn as the empty string
    case 1: { const uint8_t n = in.u8(); return make_attr(sgr_of_size(4097 + n % 128, n)); }
    case 2: { const uint8_t n = in.u8(); return make_attr(sgr_of_size(33 + n % 200, n)); }
    default: return make_attr(in.bytes(in.u8() % 33));
  }
}

struct Call {
  int len = 0;
  int width = 0;
  int mark = 0;
  scribyte_test::Pair pairs[kPairs];
  unsigned char *bytes = nullptr;
};

int draw(scribyte_test::DumpFunction fn, const Call &c) {
  return scribyte_test::call_with_pairs<kPairs>(fn, c.bytes, c.len, c.width,
                                                c.mark, c.pairs);
}

void report(const Call &c, int result, const std::string &lib,
            const std::string &plain) {
  size_t at = 0;
  while (at < lib.size() && at < plain.size() && lib[at] == plain[at]) ++at;
  std::fprintf(stderr,
               "scribyte differs from the plain model: len %d, width %d, "
               "mark %d, result %d\n"
               "library %zu bytes, plain model %zu bytes, first difference "
               "at byte %zu\n",
               c.len, c.width, c.mark, result, lib.size(), plain.size(), at);
  const size_t from = at > 60 ? at - 60 : 0;
  std::fprintf(stderr, "library: ...%s\nplain:   ...%s\n",
               scribyte_test::escaped(lib.substr(from, 160)).c_str(),
               scribyte_test::escaped(plain.substr(from, 160)).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in(data, size);
  Call c;
  c.width = decode_width(in);
  const bool rows = c.width >= 1;
  c.len = decode_len(in, rows);
  c.mark = decode_mark(in, c.len);

  Attr attrs[kPairs];
  const int pairs = in.u8() % (kPairs + 1);
  int64_t from = c.mark;
  size_t longest = 0;
  for (int i = 0; i < kPairs; ++i) {
    if (i < pairs) {
      c.pairs[i].next = decode_offset(in, from, c.len, c.width);
      attrs[i] = decode_attr(in);
      from = c.pairs[i].next;
    } else {
      c.pairs[i].next = -1;
      attrs[i] = make_attr(SCRIBYTE_DEFAULT_ATTR);
    }
    c.pairs[i].attr = attrs[i].text;
    if (attrs[i].size > longest) longest = attrs[i].size;
  }
  c.pairs[kPairs - 1].next = -1;

  // Keep the captured output to a few megabytes.
  if (rows && longest > 4096 && c.len > 48) c.len = 48;
  if (rows && longest > 32 && c.len > 512) c.len = 512;

  if (rows && c.len > 0) {
    c.bytes = scribyte_fuzz::dump_bytes(in.rest(), static_cast<size_t>(c.len));
  }

  int result = -1;
  const std::string lib = scribyte_test::capture_stdout([&] {
    result = draw(scribyte, c);
  });
  const std::string plain = scribyte_test::capture_stdout([&] {
    draw(plain_scribyte, c);
  });
  if (result != 0 || lib != plain) {
    report(c, result, lib, plain);
    std::abort();
  }

  std::free(c.bytes);
  for (Attr &a : attrs) std::free(a.text);
  return 0;
}
