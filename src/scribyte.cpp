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
// How it is fast. Everything is assembled on the stack (about 16 KiB) and
// handed to the stream in large unlocked writes under one lock. Hex pairs,
// characters and the cursor moves to columns below 1000 come from constant
// tables; past 1000 a cell looks up only the last three digits of its
// column, the thousands being kept as text. An attribute string is measured
// once per call, when it is first taken (a table keyed by the caller's
// pointer holds up to 24), and a string of up to 16 bytes is kept padded
// with zeros and written with one 16-byte store.
//
// Three ways to draw a row:
//   - A row whose bytes all share one attribute string is the same text
//     from row to row but for its offset, hex pairs and characters; such
//     rows are drawn from a template, a block of identical rows built once
//     per attribute string, in which only those characters are rewritten
//     before the block goes to the stream (rows up to 226 bytes with the
//     default string: the widest whose row fits the 8 KiB block).
//   - Any other row whose columns are all below 1000 (up to 246 bytes a
//     row) is drawn cell by cell in a loop that holds the string in force
//     in registers and places each piece of a cell from the cell's start;
//     a change costs a pointer look-up. Rows up to 64 bytes with changes
//     inside them are drawn whole, one after the other, in one such loop;
//     on x86-64 System V that loop reads the change list straight from its
//     stack slots. It is built twice: once for rows up to 21 bytes (16
//     among them), whose columns are all below 100, so that every move has
//     the same length and a cell's pieces lie at fixed distances, and once
//     for the rest.
//   - Wider rows, and strings over 1024 bytes, go cell by cell through the
//     general path.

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
// each string's length is counted once, not at every change: an open-
// addressed table that holds every string of a list that cycles through up
// to kKept of them. Past that it starts again empty.
class AttributeCache {
 public:
  // Emptied when first used, so that a call that takes no change (a
  // one-row dump above all) pays nothing for the table.
  void prepare() {
    if (!ready_) clear();
  }

  const Attribute &get(const char *s) {
    prepare();
    const size_t i = slot(s);
    if (key_[i] == s) return value_[i];
    return miss(s, i);
  }

  // The string if it is held and at most 16 bytes long, else null; the
  // table must be prepared.
  const Attribute *find_short(const char *s) const {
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

  __attribute__((noinline)) const Attribute &miss(const char *s, size_t i) {
    for (; key_[i] != free_key(); i = (i + 1) % kSlots)
      if (key_[i] == s) return value_[i];
    if (count_ == kKept) {
      clear();
      i = slot(s);
    }
    ++count_;
    key_[i] = s;
    value_[i].set(s);
    if (value_[i].size <= Attribute::kPadded) short_key_[i] = s;
    return value_[i];
  }

  bool ready_ = false;
  int count_;
  const char *key_[kSlots];
  const char *short_key_[kSlots];  // key_[i] where value_[i] is short
  Attribute value_[kSlots];
};

// Attribute strings up to this size are copied into the cells in place;
// longer ones are handed to the stream piece by piece.
constexpr size_t kInlineAttr = 1024;

// Room one cell takes, overrun included, with attr.
inline size_t cell_room(const Attribute &attr) {
  return 2 * kMoveRoom + 2 * attr.room() + 4;
}

// Writes one cell pair: the hex pair at hex_column, the character at
// char_column, each after the attribute string.
inline char *put_cell(char *p, const Attribute &attr, unsigned char b,
                      MoveWriter &hex_moves, int64_t hex_column,
                      MoveWriter &char_moves, int64_t char_column) {
  p = hex_moves.put(p, hex_column);
  p = attr.put(p);
  memcpy(p, kTables.hex[b], 4);
  p += 3;
  p = char_moves.put(p, char_column);
  p = attr.put(p);
  *p++ = kTables.glyph[b];
  return p;
}

// Room one cell takes, overrun included, when both its columns are below
// 1000.
inline size_t small_cell_room(const Attribute &attr) {
  return 2 * 8 + 2 * attr.room() + 8;
}
constexpr size_t kShortCellRoom = 2 * 8 + 2 * Attribute::kPadded + 8;

constexpr size_t kSlack = 64;

// Pieces assembled on the stack and handed to the stream in large writes.
class Output {
 public:
  static constexpr size_t kCapacity = 4096;

  explicit Output(FILE *stream) : stream_(stream), end_(buffer_) {}

  FILE *stream() const { return stream_; }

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
      fwrite_unlocked(buffer_, 1, static_cast<size_t>(end_ - buffer_), stream_);
    end_ = buffer_;
  }

  // Pieces of any size; the large ones go straight to the stream.
  void put(const char *s, size_t n) {
    if (n > kCapacity / 2) {
      drain();
      fwrite_unlocked(s, 1, n, stream_);
      return;
    }
    char *p = reserve(n);
    memcpy(p, s, n);
    end_ = p + n;
  }
  template <size_t N>
  void put(const char (&literal)[N]) { put(literal, N - 1); }

 private:
  FILE *stream_;
  char *end_;
  char buffer_[kCapacity + kSlack];
};

// The text of a row after its offset: ':', the move to the first
// separator, the frame. The same for every row.
struct Frame {
  char text[96];
  size_t size;

  explicit Frame(int64_t w) {
    size = 0;
    text[size++] = ':';
    memcpy(text + size, kRestoreMove, kMovePrefix);
    size += kMovePrefix;
    size += format_decimal(text + size, 3 * w + 11);
    text[size++] = 'C';
    memcpy(text + size, kFrameOpen, literal_size(kFrameOpen));
    size += literal_size(kFrameOpen);
    size += format_decimal(text + size, w);
    memcpy(text + size, kFrameClose, literal_size(kFrameClose));
    size += literal_size(kFrameClose);
  }
};

// A block of identical full rows, each ending in the reset and line feed,
// drawn for one attribute string. Drawing a row from it rewrites only the
// row's offset, hex pairs and characters.
class Template {
 public:
  static constexpr size_t kCapacity = 8192;
  static constexpr int64_t kMaxWidth = 256;

  // Whether rows of width w drawn with attr fit the block, by a bound
  // that holds for every column count such a row writes.
  static bool fits(int64_t w, const Attribute &attr, const Frame &frame) {
    if (w > kMaxWidth || attr.size > kInlineAttr) return false;
    const size_t cell = 2 * (kMovePrefix + 5) + 2 * attr.size + 4;
    return kHeaderSize + frame.size +
               static_cast<size_t>(w) * cell + literal_size(kRowEnd) <=
           kCapacity;
  }

  bool holds(const Attribute &attr) const {
    // Within a call one pointer is one string, so it names the attribute.
    return row_size_ != 0 && attr_text_ == attr.text;
  }

  // Builds the block for rows of width w (fits() must hold).
  void build(int64_t w, const Attribute &attr, const Frame &frame) {
    char *p = block_;
    memcpy(p, kSaveHeader, literal_size(kSaveHeader));
    p += kHeaderSize;  // the offset is written per row
    memcpy(p, frame.text, frame.size);
    p += frame.size;
    for (int64_t k = 0; k < w; ++k) {
      p = put_move(p, 12 + 3 * k);
      p = attr.put(p);
      hex_at_[k] = static_cast<uint16_t>(p - block_);
      memcpy(p, kTables.hex[0], 4);
      p += 3;
      p = put_move(p, 3 * w + 14 + k);
      p = attr.put(p);
      glyph_at_[k] = static_cast<uint16_t>(p - block_);
      ++p;
    }
    memcpy(p, kRowEnd, literal_size(kRowEnd));
    p += literal_size(kRowEnd);
    row_size_ = static_cast<size_t>(p - block_);
    rows_ = kCapacity / row_size_;
    for (size_t r = 1; r < rows_; ++r)
      memcpy(block_ + r * row_size_, block_, row_size_);
    attr_text_ = attr.text;
  }

  // Draws `rows` rows of width w from offset on; the last of them holds
  // `last` bytes (1..w) and, when it ends the dump, has no row end.
  void draw(FILE *stream, const unsigned char *bytes, int64_t offset,
            int64_t rows, int64_t w, int64_t last, bool ends_dump) {
    while (rows > 0) {
      const int64_t batch = rows < static_cast<int64_t>(rows_)
                                ? rows
                                : static_cast<int64_t>(rows_);
      char *row = block_;
      for (int64_t r = 0; r < batch; ++r, row += row_size_, offset += w) {
        const int64_t count = (r == rows - 1) ? last : w;
        put_hex32(row + literal_size(kSaveHeader),
                  static_cast<uint32_t>(offset));
        const unsigned char *b = bytes + offset;
        for (int64_t k = 0; k < count; ++k) {
          memcpy(row + hex_at_[k], kTables.hex[b[k]], 2);
          row[glyph_at_[k]] = kTables.glyph[b[k]];
        }
      }
      size_t size = static_cast<size_t>(batch) * row_size_;
      if (batch == rows) {
        // The final row may be short, or end the dump without a row end.
        size -= row_size_;
        if (last < w || ends_dump)
          size += glyph_at_[last - 1] + 1u;
        else
          size += row_size_;
      }
      fwrite_unlocked(block_, 1, size, stream);
      rows -= batch;
    }
  }

 private:
  size_t row_size_ = 0;  // 0: nothing built
  size_t rows_ = 0;
  const char *attr_text_ = nullptr;
  uint16_t hex_at_[kMaxWidth];
  uint16_t glyph_at_[kMaxWidth];
  char block_[kCapacity + kSlack];
};

// Writes a row's header and frame.
void put_row_start(Output &out, uint32_t offset, const Frame &frame) {
  char *p = out.reserve(kHeaderSize + sizeof frame.text);
  memcpy(p, kSaveHeader, literal_size(kSaveHeader));
  p = put_hex32(p + literal_size(kSaveHeader), offset);
  memcpy(p, frame.text, frame.size);
  out.commit(p + frame.size);
}

// A cell with an attribute string too long to copy into the buffer.
void put_cell_long(Output &out, const Attribute &attr, unsigned char b,
                   int64_t hex_column, int64_t char_column) {
  char move[kMoveRoom];
  out.put(move, static_cast<size_t>(put_move(move, hex_column) - move));
  out.put(attr.text, attr.size);
  out.put(kTables.hex[b], 3);
  out.put(move, static_cast<size_t>(put_move(move, char_column) - move));
  out.put(attr.text, attr.size);
  out.put(&kTables.glyph[b], 1);
}

// The change list as it is read: the attribute string in force and the
// offset of the next change. An offset that is not past the byte where it
// was read can never be met, offsets only growing: it is kept as -1, so
// that the cell loops compare each byte's offset with it and nothing else.
//
// On x86-64 System V a va_list is the one the ABI lays down: the offsets
// of the next register argument in the register save area, then the
// address of the next stack argument. Once the six integer registers are
// used up, every further pair lies in two consecutive 8-byte stack slots
// (a pointer, then an int in the low half), and the list is read by
// walking them, with the same pairs read in the same order as va_arg
// would read them, at a fraction of its cost.
#if defined(__x86_64__) && !defined(__ILP32__) && !defined(_WIN32) && \
    !defined(__CYGWIN__)
#define SCRIBYTE_SYSV_VA_LIST 1
struct SysvVaList {
  unsigned gp_offset;
  unsigned fp_offset;
  const char *overflow_arg_area;
  const char *reg_save_area;
};
static_assert(sizeof(SysvVaList) == sizeof(va_list), "the ABI's va_list");
constexpr unsigned kSysvGpEnd = 48;  // six 8-byte registers
#else
#define SCRIBYTE_SYSV_VA_LIST 0
#endif

struct ChangeList {
  va_list *list;
  const char *slots = nullptr;  // the next pair's stack slots, once known
  AttributeCache taken;
  const Attribute *attr;
  int pending;

  ChangeList(va_list *changes, int mark)
      : list(changes), attr(&kDefaultAttribute), pending(mark) {}

  // Takes the next pair, met at offset `at`.
  void take(int64_t at) {
    const char *s;
    int next;
    read(&s, &next);
    attr = &taken.get(s);
    pending = next > at ? next : -1;
  }

  void read(const char **s, int *next) {
#if SCRIBYTE_SYSV_VA_LIST
    if (slots == nullptr) {
      const SysvVaList *tag = reinterpret_cast<const SysvVaList *>(*list);
      if (tag->gp_offset >= kSysvGpEnd) slots = tag->overflow_arg_area;
    }
    if (slots != nullptr) {
      memcpy(s, slots, sizeof *s);
      memcpy(next, slots + 8, sizeof *next);
      slots += 16;
      return;
    }
#endif
    *s = va_arg(*list, const char *);
    *next = va_arg(*list, int);
  }
};

// One cell with a string of at most 16 bytes, held padded in head and
// tail: the hex move, the string, the hex pair, the character move, the
// string, the character. Every piece's place is worked out from p by one
// addition, so that a cell does not wait on the one before it but for the
// cell's length.
inline char *put_short_cell(char *p, const char *hex_move, size_t hex_size,
                            const char *char_move, size_t char_size,
                            uint64_t head, uint64_t tail, size_t size,
                            unsigned char byte) {
  const size_t hex_at = hex_size + size;
  const size_t char_move_at = hex_at + 3;
  const size_t char_attr_at = char_move_at + char_size;
  const size_t glyph_at = char_attr_at + size;
  memcpy(p, hex_move, 8);
  memcpy(p + hex_size, &head, 8);
  memcpy(p + hex_size + 8, &tail, 8);
  uint32_t pair;  // the hex pair, the blank and the character
  memcpy(&pair, kTables.hex[byte], 4);
  memcpy(p + hex_at, &pair, 4);
  memcpy(p + char_move_at, char_move, 8);
  memcpy(p + char_attr_at, &head, 8);
  memcpy(p + char_attr_at + 8, &tail, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  p[glyph_at] = static_cast<char>(pair);
#else
  p[glyph_at] = static_cast<char>(pair >> 24);
#endif
  return p + glyph_at + 1;
}

constexpr int64_t kShortCells = Output::kCapacity / kShortCellRoom;

// The next pair, in the cell loops below: from the list's stack slots,
// held in a local `slots`, once they are known; else from `changes`.
#if SCRIBYTE_SYSV_VA_LIST
#define SCRIBYTE_READ_PAIR(s, next)               \
  do {                                            \
    if (slots != nullptr) {                       \
      memcpy(&(s), slots, sizeof(s));             \
      memcpy(&(next), slots + 8, sizeof(next));   \
      slots += 16;                                \
    } else {                                      \
      changes.read(&(s), &(next));                \
      slots = changes.slots;                      \
    }                                             \
  } while (0)
#define SCRIBYTE_SYNC_SLOTS() (changes.slots = slots)
#else
#define SCRIBYTE_READ_PAIR(s, next) changes.read(&(s), &(next))
#define SCRIBYTE_SYNC_SLOTS() ((void)0)
#endif

// Draws cells k to n - 1 of the row starting at offset row_start, whose
// bytes are at b, while the attribute string in force is at most 16 bytes
// long; every column is below 1000 and p has room for n - k short cells.
// Takes the changes met; stops at a cell whose string is longer (its change
// taken). Returns the write position; k is the cell it stopped at.
//
// Kept out of line, so that its loop has the registers to itself: the
// string is held in two of them, and a cell is a few table loads and
// stores.
__attribute__((noinline)) char *put_short_cells(char *p, ChangeList &changes,
                                                const unsigned char *b,
                                                int64_t &k_io, int64_t n,
                                                int64_t row_start,
                                                int64_t char_start) {
  int64_t k = k_io;
  const Attribute *attr = changes.attr;
  uint64_t head, tail;
  memcpy(&head, attr->padded, 8);
  memcpy(&tail, attr->padded + 8, 8);
  size_t size = attr->size;
  int64_t due = changes.pending - row_start;  // the cell of the next change
  const char(*const hex_move)[8] = kTables.move + 12;
  const unsigned char *const hex_move_size = kTables.move_size + 12;
  const char(*const char_move)[8] = kTables.move + char_start;
  const unsigned char *const char_move_size = kTables.move_size + char_start;
#if SCRIBYTE_SYSV_VA_LIST
  // The stack slots in a register of their own, once the list is there.
  const char *slots = changes.slots;
#endif
  for (; k < n; ++k) {
    if (k == due) {
      const char *s;
      int next;
      SCRIBYTE_READ_PAIR(s, next);
      // An offset not past this byte is never met: k only grows.
      due = next - row_start;
      changes.taken.prepare();
      const Attribute *found = changes.taken.find_short(s);
      attr = found != nullptr ? found : &changes.taken.get(s);
      if (found == nullptr && attr->size > Attribute::kPadded) break;
      memcpy(&head, attr->padded, 8);
      memcpy(&tail, attr->padded + 8, 8);
      size = attr->size;
    }
    p = put_short_cell(p, hex_move[3 * k], hex_move_size[3 * k],
                       char_move[k], char_move_size[k], head, tail, size,
                       b[k]);
  }
  SCRIBYTE_SYNC_SLOTS();
  changes.attr = attr;
  // Stopped before cell k, whose change is taken: the offset must not be
  // met at k again.
  changes.pending = due > k || k == n ? static_cast<int>(row_start + due) : -1;
  k_io = k;
  return p;
}

// Draws cells k to row_bytes - 1 of the row starting at offset row_start,
// whose bytes are at b, every column below 1000, taking the changes met.
void put_small_row_cells(Output &out, ChangeList &changes,
                         const unsigned char *b, int64_t k, int64_t row_bytes,
                         int64_t row_start, int64_t char_start) {
  while (k < row_bytes) {
    if (changes.attr->size <= Attribute::kPadded) {
      const int64_t cells =
          row_bytes - k < kShortCells ? row_bytes - k : kShortCells;
      char *p = out.reserve(static_cast<size_t>(cells) * kShortCellRoom);
      out.commit(put_short_cells(p, changes, b, k, k + cells, row_start,
                                 char_start));
      continue;
    }
    // A longer string, one cell at a time. The change before the cell
    // may already have been taken; the pending offset is past it then.
    if (row_start + k == changes.pending) {
      changes.take(row_start + k);
      if (changes.attr->size <= Attribute::kPadded) continue;
    }
    if (changes.attr->size <= kInlineAttr) {
      char *q = out.reserve(small_cell_room(*changes.attr));
      q = put_small_move(q, 12 + 3 * k);
      q = changes.attr->put(q);
      memcpy(q, kTables.hex[b[k]], 4);
      q = put_small_move(q + 3, char_start + k);
      q = changes.attr->put(q);
      *q++ = kTables.glyph[b[k]];
      out.commit(q);
    } else {
      put_cell_long(out, *changes.attr, b[k], 12 + 3 * k, char_start + k);
    }
    ++k;
  }
}

// Rows up to this wide are drawn whole by put_short_rows(), each with one
// room check: 64 cells take 3584 bytes at most.
constexpr int64_t kShortRowWidth = 64;
static_assert(kHeaderSize + 48 + 8 + kShortRowWidth * kShortCellRoom <=
                  Output::kCapacity,
              "a short row fits the output buffer");

// Draws rows of w bytes (w at most kShortRowWidth, every column below
// 1000) from offset on, while each has a change inside it and starts with
// a string of at most 16 bytes; a longer string met inside a row has the
// row's remaining cells drawn one at a time. The change at the first row's
// first byte has been taken. Returns where it stopped: the start of a row
// it does not draw, or len.
//
// The rows of a change list that changes every few bytes come here. Kept
// out of line, so that its loop has the registers to itself: the string
// in force is held in two of them, and a cell is a few table loads and
// stores. kTwoDigits: every column of the rows is below 100 (rows up to
// 21 bytes, 16 among them), so every move is 7 bytes long and a cell's
// pieces lie at fixed distances from its start once its string is known.
template <bool kTwoDigits>
__attribute__((noinline)) int put_short_rows(Output &out, ChangeList &changes,
                                             const unsigned char *bytes,
                                             int offset, int len, int64_t w,
                                             const Frame &frame) {
  const int64_t char_start = 3 * w + 14;
  const size_t row_room = kHeaderSize + 48 + 8 +
                          static_cast<size_t>(w) * kShortCellRoom;
  const char *const room_end = out.room_end(row_room);
  char save_header[16] = {};
  memcpy(save_header, kSaveHeader, literal_size(kSaveHeader));
  char row_end_text[8] = {};
  memcpy(row_end_text, kRowEnd, literal_size(kRowEnd));

  changes.taken.prepare();
  const Attribute *attr = changes.attr;
  int64_t pending = changes.pending;
#if SCRIBYTE_SYSV_VA_LIST
  const char *slots = changes.slots;
#endif

  char *p = out.reserve(0);
  int64_t row_start = offset;
  for (;;) {
    const int64_t row_bytes = len - row_start < w ? len - row_start : w;
    if (row_start == pending && row_start != offset) {
      const char *s;
      int next;
      SCRIBYTE_READ_PAIR(s, next);
      attr = &changes.taken.get(s);
      pending = next > row_start ? next : -1;
    }
    if (pending <= row_start || pending >= row_start + row_bytes ||
        attr->size > Attribute::kPadded)
      break;
    if (p > room_end) {
      out.commit(p);
      out.drain();
      p = out.reserve(0);
    }
    memcpy(p, save_header, 16);
    put_hex32(p + literal_size(kSaveHeader), static_cast<uint32_t>(row_start));
    memcpy(p + kHeaderSize, frame.text, 48);
    p += kHeaderSize + frame.size;

    const unsigned char *b = bytes + row_start;
    uint64_t head, tail;
    memcpy(&head, attr->padded, 8);
    memcpy(&tail, attr->padded + 8, 8);
    size_t size = attr->size;
    // The loop runs over character columns c (cell k at c = char_start +
    // k, its hex pair at h = 12 + 3k), which index the move table
    // directly; the next change is kept as the column of its cell.
    const int64_t column_of = char_start - row_start;  // offset to column
    int64_t due = pending + column_of;
    const int64_t char_end = char_start + row_bytes;
    const unsigned char *byte = b;
    int64_t h = 12;
    for (int64_t c = char_start; c < char_end; ++c, h += 3, ++byte) {
      if (c == due) {
        const char *s;
        int next;
        SCRIBYTE_READ_PAIR(s, next);
        // An offset not past this byte is never met: c only grows.
        due = next + column_of;
        const Attribute *found = changes.taken.find_short(s);
        attr = found != nullptr ? found : &changes.taken.get(s);
        if (found == nullptr && attr->size > Attribute::kPadded) {
          const int64_t k = c - char_start;
          SCRIBYTE_SYNC_SLOTS();
          changes.attr = attr;
          changes.pending = due > c ? next : -1;  // for the loop below
          out.commit(p);
          put_small_row_cells(out, changes, b, k, row_bytes, row_start,
                              char_start);
          p = out.reserve(0);
          attr = changes.attr;
#if SCRIBYTE_SYSV_VA_LIST
          slots = changes.slots;
#endif
          due = changes.pending + column_of;
          break;
        }
        memcpy(&head, attr->padded, 8);
        memcpy(&tail, attr->padded + 8, 8);
        size = attr->size;
      }
      p = put_short_cell(
          p, kTables.move[h], kTwoDigits ? kTwoDigitMove : kTables.move_size[h],
          kTables.move[c], kTwoDigits ? kTwoDigitMove : kTables.move_size[c],
          head, tail, size, *byte);
    }
    pending = due - column_of;
    row_start += row_bytes;
    if (row_start >= len) break;
    if (p > room_end) {  // after cells drawn one at a time
      out.commit(p);
      out.drain();
      p = out.reserve(0);
    }
    memcpy(p, row_end_text, 8);
    p += literal_size(kRowEnd);
  }
  out.commit(p);
  SCRIBYTE_SYNC_SLOTS();
  changes.attr = attr;
  changes.pending = static_cast<int>(pending);
  return static_cast<int>(row_start);
}
#undef SCRIBYTE_READ_PAIR
#undef SCRIBYTE_SYNC_SLOTS

// Draws the rows. Returns with every byte of the dump but the closing
// step in `out` or already in the stream.
void draw_rows(Output &out, Template &tpl, const unsigned char *bytes, int len,
               int width, int mark, va_list *list) {
  const int64_t w = width;
  const Frame frame(w);

  ChangeList changes(list, mark);
  MoveWriter hex_moves, char_moves;
  const Attribute *&attr = changes.attr;
  int &pending = changes.pending;
  int offset = 0;

  for (;;) {
    // Bytes in this row: all that remain, at most width.
    const int row_bytes = len - offset < width ? len - offset : width;
    const int row_start = offset;
    const int row_end = offset + row_bytes;

    // A change met at the row's first byte is taken here, for the
    // template's sake; the pending offset is past it then.
    if (offset == pending) changes.take(offset);

    const bool change_inside_row = pending > offset && pending < row_end;

    // Rows from here that no change falls in: the whole rows before the
    // pending change, or all that remain.
    if (!change_inside_row && Template::fits(w, *attr, frame)) {
      const int run_end = pending > offset && pending < len ? pending : len;
      int64_t rows = (static_cast<int64_t>(run_end) - offset) / w;
      int64_t last = w;  // bytes in the run's last row
      if (run_end == len && (len - offset) % w != 0) {
        ++rows;
        last = (len - offset) % w;
      }
      if (rows >= 2 || tpl.holds(*attr)) {
        if (!tpl.holds(*attr)) tpl.build(w, *attr, frame);
        const int64_t run_bytes = (rows - 1) * w + last;
        out.drain();
        tpl.draw(out.stream(), bytes, offset, rows, w, last,
                 offset + run_bytes >= len);
        offset = static_cast<int>(offset + run_bytes);
        if (offset >= len) return;
        continue;
      }
    }

    const int64_t char_start = 3 * w + 14;  // the first character's column
    if (change_inside_row && w <= kShortRowWidth &&
        char_start + w <= kSmallColumns &&
        attr->size <= Attribute::kPadded) {
      offset = char_start + w <= kTwoDigitColumns
                   ? put_short_rows<true>(out, changes, bytes, offset, len, w,
                                          frame)
                   : put_short_rows<false>(out, changes, bytes, offset, len, w,
                                           frame);
      if (offset >= len) return;
      continue;
    }

    put_row_start(out, static_cast<uint32_t>(offset), frame);
    if (char_start + row_bytes <= kSmallColumns) {
      // Every column of the row is in the move table, and a short
      // attribute string is held in registers: a cell is a few stores,
      // whether or not a change comes before it.
      const unsigned char *b = bytes + row_start;
      if (!change_inside_row && attr->size <= Attribute::kPadded &&
          row_bytes <= kShortCells) {
        // One string for the whole row (a one-row dump above all): no
        // call, no change to look for.
        uint64_t head, tail;
        memcpy(&head, attr->padded, 8);
        memcpy(&tail, attr->padded + 8, 8);
        char *p = out.reserve(static_cast<size_t>(row_bytes) * kShortCellRoom);
        for (int64_t k = 0; k < row_bytes; ++k)
          p = put_short_cell(p, kTables.move[12 + 3 * k],
                             kTables.move_size[12 + 3 * k],
                             kTables.move[char_start + k],
                             kTables.move_size[char_start + k], head, tail,
                             attr->size, b[k]);
        out.commit(p);
      } else {
        put_small_row_cells(out, changes, b, 0, row_bytes, row_start,
                            char_start);
      }
      offset = row_end;
    } else {
      int64_t hex_column = 12;
      int64_t char_column = char_start;
      for (; offset < row_end; ++offset) {
        if (offset == pending) changes.take(offset);
        const unsigned char b = bytes[offset];
        if (attr->size <= kInlineAttr) {
          char *p = out.reserve(cell_room(*attr));
          out.commit(put_cell(p, *attr, b, hex_moves, hex_column, char_moves,
                              char_column));
        } else {
          put_cell_long(out, *attr, b, hex_column, char_column);
        }
        hex_column += 3;
        char_column += 1;
      }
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
      Template tpl;
      va_list changes;
      va_start(changes, mark);
      draw_rows(out, tpl, static_cast<const unsigned char *>(buf), len, width,
                mark, &changes);
      va_end(changes);
    }
    char *p = out.reserve(kMoveRoom + literal_size(kReset));
    p = put_move(p, 4 * static_cast<int64_t>(width) + 14);
    memcpy(p, kReset, literal_size(kReset));
    out.commit(p + literal_size(kReset));
    out.drain();
  }
  funlockfile(stream);
  return 0;
}
