// SPDX-License-Identifier: MIT
// The renderer shared by the two libraries: libscribyte.so.1 (scribyte(),
// the cursor-move form, its change list read from its variable arguments)
// and libscribyte-draw.so.1 (both forms, runs taken from arrays). This file
// holds what every form and every change source uses: the terminal's
// literals, the tables, decimal columns, attribute strings, and the output
// buffer with its sink. moves.hpp draws the cursor-move form, lines.hpp
// the lines form.
//
// The terminal contract. Every byte the moves form writes is one of:
//
//   ESC 7          DECSC  save cursor position and graphic rendition
//   ESC 8          DECRC  restore both
//   ESC [ n C      CUF    cursor right by n columns (clamped at the margin)
//   ESC [ ... m    SGR    select graphic rendition: "0;31" red header and
//                         frame, "1;34" bold blue bytes, "0" reset; the
//                         caller's attribute strings go out unchanged
//   text           the offset, hex pairs, bars and characters
//   LF             between rows
//
// Why moves from a saved cursor: each row saves the cursor where it starts,
// and every cell is drawn by restoring that position and moving right to
// the cell's column. No blanks are written to fill gaps, so a short last
// row leaves its missing cells untouched and the frame still stands at the
// full-row columns. Because DECRC also restores the rendition saved with
// the position, each cell starts from the rendition of its row's start and
// only the attribute string written in front of it changes that.
//
// The lines form writes only SGR, text and LF: each row as one line, its
// cells from left to right in the renditions the moves form leaves on the
// screen, and blanks where the moves form writes nothing.
//
// Row layout, columns from the row's start, w bytes a row, k the byte
// within the row:
//
//   0..10         "0x%08X:" row start, red
//   12 + 3k       hex pair and a blank, in the byte's attributes
//   3w + 11       " | " red (its first blank is overdrawn in a full row)
//   3w + 14 + k   the byte's character, '.' outside 0x20..0x7E
//   4w + 14       " |" red; the moves form's cursor ends here
//
// Everything is assembled on the stack and handed to the sink in large
// writes; there is no heap and no global state. Hex pairs, characters and
// the cursor moves to columns below 1000 come from constant tables built
// at compile time, so that neither library has initialisation code.
#ifndef SCRIBYTE_RENDER_HPP
#define SCRIBYTE_RENDER_HPP

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "scribyte.h"  // SCRIBYTE_DEFAULT_ATTR

namespace {

constexpr char kDefaultAttr[] = SCRIBYTE_DEFAULT_ATTR;
constexpr char kSaveHeader[] = "\0337\033[0;31m0x";  // DECSC, red, "0x"
constexpr char kRestoreMove[] = "\0338\033[";        // DECRC, CUF opener
constexpr char kFrameOpen[] = "\033[0;31m | \033[";  // red separator, CUF
constexpr char kFrameClose[] = "C |";
constexpr char kRowEnd[] = "\033[0m\n";
constexpr char kReset[] = "\033[0m";

template <size_t N>
constexpr size_t literal_size(const char (&)[N]) { return N - 1; }

constexpr size_t kHeaderSize = literal_size(kSaveHeader) + 8;  // to the ':'
constexpr size_t kMovePrefix = literal_size(kRestoreMove);

// Built at compile time, so that the shared object has no initialisation
// code.
struct Tables {
  char hex[256][4];          // hex pair, blank, the character cell
  char glyph[256];           // the character cell
  char move[1000][8];        // "ESC 8 ESC [ <n> C" for n below 1000, padded
  unsigned char move_size[1000];
  char last3[1000][4];       // n as three digits, zeros in front, then 'C'
};

constexpr Tables make_tables() {
  Tables t{};
  const char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    t.hex[b][0] = digits[b >> 4];
    t.hex[b][1] = digits[b & 15];
    t.hex[b][2] = ' ';
    t.glyph[b] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    // In the pad byte, which every writer overwrites with the next piece,
    // so that a cell takes its pair and its character in one load.
    t.hex[b][3] = t.glyph[b];
  }
  for (int n = 0; n < 1000; ++n) {
    int i = 0;
    for (char c : kRestoreMove)
      if (c != '\0') t.move[n][i++] = c;
    if (n >= 100) t.move[n][i++] = static_cast<char>('0' + n / 100);
    if (n >= 10) t.move[n][i++] = static_cast<char>('0' + n / 10 % 10);
    t.move[n][i++] = static_cast<char>('0' + n % 10);
    t.move[n][i++] = 'C';
    t.move_size[n] = static_cast<unsigned char>(i);
    t.last3[n][0] = static_cast<char>('0' + n / 100);
    t.last3[n][1] = static_cast<char>('0' + n / 10 % 10);
    t.last3[n][2] = static_cast<char>('0' + n % 10);
    t.last3[n][3] = 'C';
  }
  return t;
}

constexpr Tables kTables = make_tables();

// "00" to "99": two digits at a time, since division is slow.
struct DigitPairs {
  char text[100][2];
};

constexpr DigitPairs make_digit_pairs() {
  DigitPairs d{};
  for (int n = 0; n < 100; ++n) {
    d.text[n][0] = static_cast<char>('0' + n / 10);
    d.text[n][1] = static_cast<char>('0' + n % 10);
  }
  return d;
}

constexpr DigitPairs kDigitPairs = make_digit_pairs();

// Writes v in decimal at out (a leading '-' when negative); returns the
// number of characters. 20 characters hold any int64_t.
size_t format_decimal(char *out, int64_t v) {
  size_t len = 0;
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    out[len++] = '-';
    u = 0 - u;
  }
  size_t digits = 1;
  for (uint64_t t = u; t >= 10; t /= 10) ++digits;
  char *p = out + len + digits;
  while (u >= 100) {
    p -= 2;
    memcpy(p, kDigitPairs.text[u % 100], 2);
    u /= 100;
  }
  if (u >= 10) {
    p -= 2;
    memcpy(p, kDigitPairs.text[u], 2);
  } else {
    *--p = static_cast<char>('0' + u);
  }
  return len + digits;
}

// "ESC 8 ESC [ <column> C" at p; returns its end. May store up to 2 bytes
// past the end. kMoveRoom covers any column with that overrun.
constexpr size_t kMoveRoom = kMovePrefix + 20 + 1 + 2;
constexpr int64_t kSmallColumns = 1000;  // the columns kTables.move holds
constexpr int64_t kTwoDigitColumns = 100;  // 10 to 99 take two digits
constexpr size_t kTwoDigitMove = kMovePrefix + 3;  // to columns 10 to 99

inline char *put_small_move(char *p, int64_t column) {
  memcpy(p, kTables.move[column], 8);
  return p + kTables.move_size[column];
}

inline char *put_move(char *p, int64_t column) {
  if (static_cast<uint64_t>(column) < kSmallColumns)
    return put_small_move(p, column);
  memcpy(p, kRestoreMove, kMovePrefix);
  p += kMovePrefix;
  p += format_decimal(p, column);
  *p++ = 'C';
  return p;
}

// Cursor moves to the columns of one kind of cell, which grow cell by
// cell. Below 1000 a move comes from the table; from 1000 on, the opener
// and the thousands are kept as text, so a cell looks up only the last
// three digits.
class MoveWriter {
 public:
  char *put(char *p, int64_t column) {
    if (static_cast<uint64_t>(column) < kSmallColumns)
      return put_small_move(p, column);
    if (static_cast<uint64_t>(column) >= kLargeColumns)
      return put_move(p, column);
    const int64_t thousands = column / 1000;  // 1..9999
    if (thousands != thousands_) {
      char text[8] = {};
      memcpy(text, kRestoreMove, kMovePrefix);
      head_size_ = kMovePrefix + format_decimal(text + kMovePrefix, thousands);
      memcpy(&head_, text, 8);
      thousands_ = thousands;
    }
    memcpy(p, &head_, 8);
    p += head_size_;
    memcpy(p, kTables.last3[column - thousands * 1000], 4);
    return p + 4;
  }

 private:
  static constexpr int64_t kLargeColumns = 10000000;  // past 4 + 4 characters
  int64_t thousands_ = 0;  // 0: none kept
  uint64_t head_ = 0;
  size_t head_size_ = 0;
};

inline char *put_hex32(char *p, uint32_t v) {
  memcpy(p + 0, kTables.hex[v >> 24], 2);
  memcpy(p + 2, kTables.hex[(v >> 16) & 0xFF], 2);
  memcpy(p + 4, kTables.hex[(v >> 8) & 0xFF], 2);
  memcpy(p + 6, kTables.hex[v & 0xFF], 2);
  return p + 8;
}

// The attribute string in force. Strings of up to 16 bytes (nearly every
// SGR string) are kept in a 16-byte copy padded with zeros and written with
// one 16-byte store, whatever their size, so that a cell has no branch on
// it; the store may reach up to 16 bytes past the string's end, which the
// next piece overwrites.
struct Attribute {
  static constexpr size_t kPadded = 16;

  const char *text;
  size_t size;
  char padded[kPadded];

  void set(const char *s) {
    text = s != nullptr ? s : "";
    size = strlen(text);
    memset(padded, 0, kPadded);
    memcpy(padded, text, size < kPadded ? size : kPadded);
  }

  // Writes the string at p, exactly; returns its end. Needs room for
  // room() bytes.
  char *put(char *p) const {
    if (size <= kPadded)
      memcpy(p, padded, kPadded);
    else
      memcpy(p, text, size);
    return p + size;
  }
  size_t room() const { return size < kPadded ? kPadded : size; }
};

// The default string, measured when the library is built.
constexpr Attribute make_default_attribute() {
  Attribute a{kDefaultAttr, literal_size(kDefaultAttr), {}};
  for (size_t i = 0; i < a.size; ++i) a.padded[i] = kDefaultAttr[i];
  return a;
}
constexpr Attribute kDefaultAttribute = make_default_attribute();
static_assert(kDefaultAttribute.size <= Attribute::kPadded, "held padded");

// The attribute strings taken in a call, by the caller's pointer, so that
// each string is measured once, not at every change: an open-addressed
// table that holds every string of a list that cycles through up to kKept
// of them. Past that it starts again empty, so a value is good only until
// the next get(). Value is what a form keeps of a string (Attribute for
// the moves form, Pen for lines): set(s) measures s; `size` is its length.
template <typename Value>
class StringCache {
 public:
  // Emptied when first used, so that a call that takes no change (a
  // one-row dump above all) pays nothing for the table.
  void prepare() {
    if (!ready_) clear();
  }

  const Value &get(const char *s) {
    prepare();
    const size_t i = slot(s);
    if (key_[i] == s) return value_[i];
    return miss(s, i);
  }

  // As get(), on a table that is prepared.
  const Value &get_prepared(const char *s) {
    const size_t i = slot(s);
    if (key_[i] == s) return value_[i];
    return miss(s, i);
  }

  // The string if it is held and at most 16 bytes long, else null; the
  // table must be prepared.
  const Value *find_short(const char *s) const {
    const size_t i = slot(s);
    return short_key_[i] == s ? &value_[i] : nullptr;
  }

 private:
  static constexpr size_t kSlots = 32;
  static constexpr int kKept = 24;  // at most three quarters full

  // Nearby pointers (strings packed side by side) land far apart.
  static size_t slot(const char *s) {
    return static_cast<size_t>(
        (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)) *
         0x9E3779B97F4A7C15ull) >> 59);
  }

  // A free slot holds the table's own address, which no caller's string
  // (null included) can have: the table did not exist before the call.
  const char *free_key() const { return reinterpret_cast<const char *>(this); }

  // Both kept out of line, as they are rare: inlined into the cell loops
  // that take changes, they would take registers those loops keep for the
  // cells.
  __attribute__((noinline)) void clear() {
    for (const char *&key : key_) key = free_key();
    for (const char *&key : short_key_) key = free_key();
    count_ = 0;
    ready_ = true;
  }

  __attribute__((noinline)) const Value &miss(const char *s, size_t i) {
    for (; key_[i] != free_key(); i = (i + 1) % kSlots)
      if (key_[i] == s) return value_[i];
    if (count_ == kKept) {
      clear();
      i = slot(s);
    }
    ++count_;
    key_[i] = s;
    value_[i].set(s);
    if (value_[i].size <= Value::kPadded) short_key_[i] = s;
    return value_[i];
  }

  bool ready_ = false;
  int count_;
  const char *key_[kSlots];
  const char *short_key_[kSlots];  // key_[i] where value_[i] is short
  Value value_[kSlots];
};

using AttributeCache = StringCache<Attribute>;

// Attribute strings up to this size are copied into the cells in place;
// longer ones are handed to the stream piece by piece.

constexpr size_t kSlack = 64;

// Where the output buffer's bytes go. scribyte() sets `stream`, which is
// written unlocked (the caller holds its lock) without a look at the
// result, as that call reports nothing. The draw library sets `write`,
// which hands on n bytes and returns 0 or an errno value; after a failure
// nothing more is written.
struct Sink {
  FILE *stream = nullptr;
  int (*write)(Sink &sink, const char *bytes, size_t n) = nullptr;
  int err = 0;

  void put(const char *bytes, size_t n) {
    if (stream != nullptr)
      fwrite_unlocked(bytes, 1, n, stream);
    else if (err == 0 && n != 0)
      err = write(*this, bytes, n);
  }
};

// Pieces assembled on the stack and handed to the sink in large writes.
class Output {
 public:
  static constexpr size_t kCapacity = 4096;

  explicit Output(Sink &sink) : sink_(sink), end_(buffer_) {}

  Sink &sink() const { return sink_; }
  bool failed() const { return sink_.err != 0; }

  // The write position, with room for n more bytes (n at most kCapacity).
  char *reserve(size_t n) {
    if (static_cast<size_t>(buffer_ + kCapacity - end_) < n) drain();
    return end_;
  }
  void commit(char *end) { end_ = end; }
  // The write position past which less than n bytes of room remain.
  const char *room_end(size_t n) const { return buffer_ + kCapacity - n; }

  void drain() {
    if (end_ != buffer_)
      sink_.put(buffer_, static_cast<size_t>(end_ - buffer_));
    end_ = buffer_;
  }

  // Pieces of any size; the large ones go straight to the sink.
  void put(const char *s, size_t n) {
    if (n > kCapacity / 2) {
      drain();
      sink_.put(s, n);
      return;
    }
    char *p = reserve(n);
    memcpy(p, s, n);
    end_ = p + n;
  }
  template <size_t N>
  void put(const char (&literal)[N]) { put(literal, N - 1); }

 private:
  Sink &sink_;
  char *end_;
  char buffer_[kCapacity + kSlack];
};


// Writes the low `digits` hexadecimal digits of v at p (8 or more); returns
// the end.
inline char *put_hex(char *p, uint64_t v, int digits) {
  if (digits == 8) return put_hex32(p, static_cast<uint32_t>(v));
  for (int i = digits - 1; i >= 0; --i, v >>= 4) p[i] = "0123456789ABCDEF"[v & 15];
  return p + digits;
}

// A block of identical rows, built once for one attribute string: a row of
// such a string is the same text from row to row but for its offset, hex
// pairs and characters, so rows are drawn by rewriting only those in the
// block and handing the block to the sink. Each form lays out its own row
// into it (Template for the moves form, LineTemplate for lines) and notes
// where the offset's digits, each pair and each character go.
class RowBlock {
 public:
  static constexpr size_t kCapacity = 8192;
  static constexpr int64_t kMaxWidth = 256;

  bool holds(const void *key) const { return row_size_ != 0 && key_ == key; }
  int digits() const { return digits_; }

  // Building: the row is written from start() on.
  char *start() { return block_; }
  void offset_at(const char *p, int digits) {
    offset_at_ = static_cast<uint16_t>(p - block_);
    digits_ = digits;
  }
  void hex_at(int64_t k, const char *p) {
    hex_at_[k] = static_cast<uint16_t>(p - block_);
  }
  void glyph_at(int64_t k, const char *p) {
    glyph_at_[k] = static_cast<uint16_t>(p - block_);
  }
  // The row ends before `end`. It is copied into the rest of the block
  // only as far as draw() needs it: a call that draws a row or two pays
  // for no more.
  void finish(const char *end, const void *key) {
    row_size_ = static_cast<size_t>(end - block_);
    rows_ = kCapacity / row_size_;
    laid_out_ = 1;
    key_ = key;
  }

  // Draws `rows` rows of w bytes from `bytes` on, the first showing the
  // offset `shown`; the last of them holds `last` bytes (1..w) and, when
  // `cut_final`, ends after its last character. kEightDigits: every offset
  // shown has 8 digits (the moves form's), known when the loop is built.
  template <bool kEightDigits>
  void draw(Output &out, const unsigned char *bytes, int64_t rows, int64_t w,
            int64_t last, bool cut_final, uint64_t shown) {
    out.drain();  // what is buffered comes first
    int64_t at = 0;
    while (rows > 0) {
      const int64_t batch = rows < static_cast<int64_t>(rows_)
                                ? rows
                                : static_cast<int64_t>(rows_);
      lay_out(static_cast<size_t>(batch));
      char *row = block_;
      for (int64_t r = 0; r < batch; ++r, row += row_size_, at += w) {
        const int64_t count = (r == rows - 1) ? last : w;
        if (kEightDigits)
          put_hex32(row + offset_at_, static_cast<uint32_t>(shown + at));
        else
          put_hex(row + offset_at_, shown + static_cast<uint64_t>(at), digits_);
        const unsigned char *b = bytes + at;
        for (int64_t k = 0; k < count; ++k) {
          memcpy(row + hex_at_[k], kTables.hex[b[k]], 2);
          row[glyph_at_[k]] = kTables.glyph[b[k]];
        }
      }
      size_t size = static_cast<size_t>(batch) * row_size_;
      if (batch == rows) {
        size -= row_size_;
        size += cut_final ? glyph_at_[last - 1] + 1u : row_size_;
      }
      out.sink().put(block_, size);
      rows -= batch;
    }
  }

 private:
  // Copies of the first row up to `rows` rows, doubling what is laid out
  // at each step. The first row's offset, pairs and characters may have
  // been rewritten since it was built: every row drawn rewrites them, and
  // a short row is cut before the pairs it does not hold.
  void lay_out(size_t rows) {
    while (laid_out_ < rows) {
      const size_t more = laid_out_ < rows - laid_out_ ? laid_out_ : rows - laid_out_;
      memcpy(block_ + laid_out_ * row_size_, block_, more * row_size_);
      laid_out_ += more;
    }
  }

  size_t row_size_ = 0;  // 0: nothing built
  size_t rows_ = 0;
  size_t laid_out_ = 0;  // rows that hold the layout
  const void *key_ = nullptr;
  uint16_t offset_at_ = 0;
  int digits_ = 8;
  uint16_t hex_at_[kMaxWidth];
  uint16_t glyph_at_[kMaxWidth];
  char block_[kCapacity + kSlack];
};

}  // namespace

#endif  // SCRIBYTE_RENDER_HPP
