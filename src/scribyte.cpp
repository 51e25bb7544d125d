// scribyte: the dump renderer.
//
// The terminal contract. Every byte this file writes is one of:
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
// Row layout, columns from the saved position, w bytes a row, k the byte
// within the row:
//
//   0..10         "0x%08X:" row start, red
//   12 + 3k       hex pair and a blank, in the byte's attributes
//   3w + 11       " | " red (its first blank is overdrawn in a full row)
//   3w + 14 + k   the byte's character, '.' outside 0x20..0x7E
//   4w + 14       " |" red; the cursor ends here on the last row
//
// How it is fast: the pieces are assembled in a fixed buffer on the stack
// and handed to the stream in large unlocked writes under one lock; hex
// pairs and characters come from a constant table; the two column counts
// that change per cell are kept as decimal text and incremented in place.

#define SCRIBYTE_BUILDING 1
#include "scribyte.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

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

// Hex pair and character of every byte value, built at compile time so
// that the shared object has no initialisation code.
struct ByteTable {
  char hex[256][2];
  char glyph[256];
};

constexpr ByteTable make_byte_table() {
  ByteTable t{};
  const char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    t.hex[b][0] = digits[b >> 4];
    t.hex[b][1] = digits[b & 15];
    t.glyph[b] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
  }
  return t;
}

constexpr ByteTable kBytes = make_byte_table();

// Writes v in decimal at out (a leading '-' when negative); returns the
// number of characters. 20 characters hold any int64_t.
size_t format_decimal(char *out, int64_t v) {
  char tmp[24];
  size_t n = 0;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    tmp[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  size_t len = 0;
  if (v < 0) out[len++] = '-';
  while (n > 0) out[len++] = tmp[--n];
  return len;
}

// "ESC 8 ESC [ <column> C" for a column that grows cell by cell. The text
// is kept ready and incremented in place, so no cell formats a number.
// It is copied with one fixed-size move; only `size` bytes of it count.
struct ColumnMove {
  static constexpr size_t kPrefix = literal_size(kRestoreMove);
  char text[32];
  size_t size;

  void set(int64_t column) {
    memcpy(text, kRestoreMove, kPrefix);
    size = kPrefix + format_decimal(text + kPrefix, column);
    text[size++] = 'C';
  }

  // Adds step (at most 9) to the non-negative column.
  void advance(unsigned step) {
    size_t i = size - 2;  // last digit
    unsigned d = static_cast<unsigned>(text[i] - '0') + step;
    while (d > 9) {
      text[i] = static_cast<char>('0' + d - 10);
      if (i == kPrefix) {  // 9..9 became 0..0: grow by one digit
        memmove(text + kPrefix + 1, text + kPrefix, size - kPrefix);
        text[kPrefix] = '1';
        ++size;
        return;
      }
      --i;
      d = static_cast<unsigned>(text[i] - '0') + 1;
    }
    text[i] = static_cast<char>('0' + d);
  }
};

// The attribute string in force. Short strings (nearly all SGR strings)
// are kept padded so that they too are copied with one fixed-size move.
struct Attribute {
  static constexpr size_t kShort = 32;
  const char *text;
  size_t size;
  char padded[kShort];

  void set(const char *s) {
    text = s != nullptr ? s : "";
    size = strlen(text);
    if (size <= kShort) memcpy(padded, text, size);
  }
  bool is_short() const { return size <= kShort; }
};

// Output assembled on the stack and handed to the stream in large writes.
// The slack past the capacity takes the fixed-size moves, which may copy
// up to 32 bytes past the end of what they mean to write.
class Output {
 public:
  static constexpr size_t kCapacity = 8192;
  static constexpr size_t kSlack = 64;

  explicit Output(FILE *stream) : stream_(stream), end_(buffer_) {}

  // Makes room for n more bytes (n at most kCapacity).
  void reserve(size_t n) {
    if (static_cast<size_t>(buffer_ + kCapacity - end_) < n) drain();
  }

  void drain() {
    fwrite_unlocked(buffer_, 1, static_cast<size_t>(end_ - buffer_), stream_);
    end_ = buffer_;
  }

  // Checked writes, for pieces of any size.
  void put(const char *s, size_t n) {
    if (n > kCapacity / 2) {
      drain();
      fwrite_unlocked(s, 1, n, stream_);
      return;
    }
    reserve(n);
    memcpy(end_, s, n);
    end_ += n;
  }
  template <size_t N>
  void put(const char (&literal)[N]) { put(literal, N - 1); }

  // Unchecked writes, after a reserve() that covers them.
  void raw(const char *s, size_t n) {
    memcpy(end_, s, n);
    end_ += n;
  }
  void raw32(const char *s, size_t n) {  // n <= 32; copies 32
    memcpy(end_, s, 32);
    end_ += n;
  }
  void raw_char(char c) { *end_++ = c; }

 private:
  FILE *stream_;
  char *end_;
  char buffer_[kCapacity + kSlack];
};

// Room one cell pair takes with a short attribute: two moves of up to 32
// bytes, two attributes of up to 32, a hex pair, a blank and a character.
constexpr size_t kShortCellRoom = 32 * 4 + 4;

void put_hex32(Output &out, uint32_t v) {
  char text[8];
  for (int i = 0; i < 4; ++i)
    memcpy(text + 2 * i, kBytes.hex[(v >> (24 - 8 * i)) & 0xFF], 2);
  out.put(text, sizeof text);
}

void put_move(Output &out, int64_t column) {
  ColumnMove move;
  move.set(column);
  out.put(move.text, move.size);
}

void put_closing(Output &out, int64_t width) {
  put_move(out, 4 * width + 14);
  out.put(kReset);
}

// Draws the rows. Returns with every byte of the dump but the closing
// step in `out`.
void draw_rows(Output &out, const unsigned char *bytes, int len, int width,
               int mark, va_list *changes) {
  const int64_t w = width;

  // The part of a row header after the offset is the same for every row.
  char frame[96];
  size_t frame_size = 0;
  frame[frame_size++] = ':';
  memcpy(frame + frame_size, kRestoreMove, literal_size(kRestoreMove));
  frame_size += literal_size(kRestoreMove);
  frame_size += format_decimal(frame + frame_size, 3 * w + 11);
  frame[frame_size++] = 'C';
  memcpy(frame + frame_size, kFrameOpen, literal_size(kFrameOpen));
  frame_size += literal_size(kFrameOpen);
  frame_size += format_decimal(frame + frame_size, w);
  memcpy(frame + frame_size, kFrameClose, literal_size(kFrameClose));
  frame_size += literal_size(kFrameClose);

  Attribute attr{};
  attr.set(kDefaultAttr);
  int pending = mark;
  ColumnMove hex_move{}, char_move{};

  int offset = 0;
  for (;;) {
    out.put(kSaveHeader);
    put_hex32(out, static_cast<uint32_t>(offset));
    out.put(frame, frame_size);

    hex_move.set(12);
    char_move.set(3 * w + 14);
    // Bytes in this row: all that remain, at most width.
    const int row_bytes = len - offset < width ? len - offset : width;
    const int row_end = offset + row_bytes;
    for (; offset < row_end; ++offset) {
      if (offset == pending) {
        attr.set(va_arg(*changes, const char *));
        pending = va_arg(*changes, int);
      }
      const unsigned char b = bytes[offset];
      if (attr.is_short()) {
        out.reserve(kShortCellRoom);
        out.raw32(hex_move.text, hex_move.size);
        out.raw32(attr.padded, attr.size);
        out.raw(kBytes.hex[b], 2);
        out.raw_char(' ');
        out.raw32(char_move.text, char_move.size);
        out.raw32(attr.padded, attr.size);
        out.raw_char(kBytes.glyph[b]);
      } else {
        const char pair[3] = {kBytes.hex[b][0], kBytes.hex[b][1], ' '};
        out.put(hex_move.text, hex_move.size);
        out.put(attr.text, attr.size);
        out.put(pair, 3);
        out.put(char_move.text, char_move.size);
        out.put(attr.text, attr.size);
        out.put(&kBytes.glyph[b], 1);
      }
      hex_move.advance(3);
      char_move.advance(1);
    }
    if (offset >= len) return;
    out.put(kRowEnd);
  }
}

}  // namespace

extern "C" int scribyte(const void *buf, int len, int width, int mark, ...) {
  FILE *stream = stdout;
  flockfile(stream);
  {
    Output out(stream);
    if (len > 0 && width >= 1) {
      va_list changes;
      va_start(changes, mark);
      draw_rows(out, static_cast<const unsigned char *>(buf), len, width, mark,
                &changes);
      va_end(changes);
    }
    put_closing(out, width);
    out.drain();
  }
  funlockfile(stream);
  return 0;
}
