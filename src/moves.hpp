// SPDX-License-Identifier: MIT
// The cursor-move form: the bytes scribyte() writes, for a change list
// read from variable arguments (VaChanges) or from an array of runs
// (RunChanges). See render.hpp for the terminal contract and the layout.
//
// Three ways to draw a row:
//   - A row whose bytes all share one attribute string is the same text
//     from row to row but for its offset, hex pairs and characters; such
//     rows are drawn from a template, a block of identical rows built once
//     per attribute string, in which only those characters are rewritten
//     before the block goes to the sink (rows up to 226 bytes with the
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
//
// An attribute string is measured once per call, when it is first taken
// (a table keyed by the caller's pointer holds up to 24), and a string of
// up to 16 bytes is kept padded with zeros and written with one 16-byte
// store.
#ifndef SCRIBYTE_MOVES_HPP
#define SCRIBYTE_MOVES_HPP

#include "render.hpp"
#include "scribyte_draw.h"  // struct scribyte_run

namespace {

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

// Moves rows drawn from a RowBlock: each full row ends in the reset and
// line feed; the dump's last row, or a short one, is cut after its last
// character.
class Template {
 public:
  // Whether rows of width w drawn with attr fit the block, by a bound
  // that holds for every column count such a row writes.
  static bool fits(int64_t w, const Attribute &attr, const Frame &frame) {
    if (w > RowBlock::kMaxWidth || attr.size > kInlineAttr) return false;
    const size_t cell = 2 * (kMovePrefix + 5) + 2 * attr.size + 4;
    return kHeaderSize + frame.size +
               static_cast<size_t>(w) * cell + literal_size(kRowEnd) <=
           RowBlock::kCapacity;
  }

  // Within a call one pointer is one string, so it names the attribute.
  bool holds(const Attribute &attr) const { return block_.holds(attr.text); }

  // Builds the block for rows of width w (fits() must hold).
  void build(int64_t w, const Attribute &attr, const Frame &frame) {
    char *p = block_.start();
    memcpy(p, kSaveHeader, literal_size(kSaveHeader));
    p += literal_size(kSaveHeader);
    block_.offset_at(p, 8);
    p += 8;
    memcpy(p, frame.text, frame.size);
    p += frame.size;
    for (int64_t k = 0; k < w; ++k) {
      p = put_move(p, 12 + 3 * k);
      p = attr.put(p);
      block_.hex_at(k, p);
      memcpy(p, kTables.hex[0], 4);
      p += 3;
      p = put_move(p, 3 * w + 14 + k);
      p = attr.put(p);
      block_.glyph_at(k, p);
      ++p;
    }
    memcpy(p, kRowEnd, literal_size(kRowEnd));
    block_.finish(p + literal_size(kRowEnd), attr.text);
  }

  // Draws `rows` rows of width w from offset on; the last of them holds
  // `last` bytes (1..w) and, when it ends the dump, has no row end.
  // `base` is added to the offsets shown (a window's first byte).
  void draw(Output &out, const unsigned char *bytes, int64_t offset,
            int64_t rows, int64_t w, int64_t last, bool ends_dump,
            uint32_t base) {
    block_.draw<true>(out, bytes + offset, rows, w, last,
                      last < w || ends_dump,
                      base + static_cast<uint32_t>(offset));
  }

 private:
  RowBlock block_;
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

struct VaChanges {
  va_list *list;
  const char *slots = nullptr;  // the next pair's stack slots, once known
  AttributeCache taken;
  const Attribute *attr;
  int pending;

  VaChanges(va_list *changes, int mark)
      : list(changes), attr(&kDefaultAttribute), pending(mark) {}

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

  // What the cell loops hold in a register of their own: on x86-64 System
  // V the list's stack slots, once the list is there.
  struct Cursor {
#if SCRIBYTE_SYSV_VA_LIST
    const char *slots;
#endif
    inline void read(VaChanges &changes, const char **s, int *next) {
#if SCRIBYTE_SYSV_VA_LIST
      if (slots != nullptr) {
        memcpy(s, slots, sizeof *s);
        memcpy(next, slots + 8, sizeof *next);
        slots += 16;
        return;
      }
      changes.read(s, next);
      slots = changes.slots;
#else
      changes.read(s, next);
#endif
    }
  };
  Cursor cursor() const {
#if SCRIBYTE_SYSV_VA_LIST
    return Cursor{slots};
#else
    return Cursor{};
#endif
  }
  void sync(const Cursor &c) {
#if SCRIBYTE_SYSV_VA_LIST
    slots = c.slots;
#else
    (void)c;
#endif
  }
};

// The same pairs from an array of runs: run i's string, then run i + 1's
// offset, or -1 past the last run and for offsets at or past the end of
// the data, which are never met.
struct RunChanges {
  const scribyte_run *run;  // the next run to take
  const scribyte_run *end;
  size_t size;
  AttributeCache taken;
  const Attribute *attr;
  int pending;

  RunChanges(const scribyte_run *runs, size_t nruns, size_t data_size,
             const Attribute *in_force)
      : run(runs), end(runs + nruns), size(data_size), attr(in_force),
        pending(nruns > 0 && runs[0].offset < data_size
                    ? static_cast<int>(runs[0].offset)
                    : -1) {}

  void read(const char **s, int *next) {
    *s = run->attr;
    ++run;
    *next = run != end && run->offset < size ? static_cast<int>(run->offset)
                                             : -1;
  }

  struct Cursor {
    inline void read(RunChanges &changes, const char **s, int *next) {
      changes.read(s, next);
    }
  };
  Cursor cursor() const { return Cursor{}; }
  void sync(const Cursor &) {}
};

// Takes the next pair of either kind of changes, met at offset `at`.
template <typename Changes>
inline void take_change(Changes &changes, int64_t at) {
  const char *s;
  int next;
  changes.read(&s, &next);
  changes.attr = &changes.taken.get(s);
  changes.pending = next > at ? next : -1;
}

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


// Draws cells k to n - 1 of the row starting at offset row_start, whose
// bytes are at b, while the attribute string in force is at most 16 bytes
// long; every column is below 1000 and p has room for n - k short cells.
// Takes the changes met; stops at a cell whose string is longer (its change
// taken). Returns the write position; k is the cell it stopped at.
//
// Kept out of line, so that its loop has the registers to itself: the
// string is held in two of them, and a cell is a few table loads and
// stores.
template <typename Changes>
__attribute__((noinline)) char *put_short_cells(char *p, Changes &changes,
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
  typename Changes::Cursor cursor = changes.cursor();
  for (; k < n; ++k) {
    if (k == due) {
      const char *s;
      int next;
      cursor.read(changes, &s, &next);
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
  changes.sync(cursor);
  changes.attr = attr;
  // Stopped before cell k, whose change is taken: the offset must not be
  // met at k again.
  changes.pending = due > k || k == n ? static_cast<int>(row_start + due) : -1;
  k_io = k;
  return p;
}

// Draws cells k to row_bytes - 1 of the row starting at offset row_start,
// whose bytes are at b, every column below 1000, taking the changes met.
template <typename Changes>
void put_small_row_cells(Output &out, Changes &changes,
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
      take_change(changes, row_start + k);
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
template <bool kTwoDigits, typename Changes>
__attribute__((noinline)) int put_short_rows(Output &out, Changes &changes,
                                             const unsigned char *bytes,
                                             int offset, int len, int64_t w,
                                             const Frame &frame,
                                             uint32_t base) {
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
  typename Changes::Cursor cursor = changes.cursor();

  char *p = out.reserve(0);
  int64_t row_start = offset;
  for (;;) {
    const int64_t row_bytes = len - row_start < w ? len - row_start : w;
    if (row_start == pending && row_start != offset) {
      const char *s;
      int next;
      cursor.read(changes, &s, &next);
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
    put_hex32(p + literal_size(kSaveHeader),
              base + static_cast<uint32_t>(row_start));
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
        cursor.read(changes, &s, &next);
        // An offset not past this byte is never met: c only grows.
        due = next + column_of;
        const Attribute *found = changes.taken.find_short(s);
        attr = found != nullptr ? found : &changes.taken.get(s);
        if (found == nullptr && attr->size > Attribute::kPadded) {
          const int64_t k = c - char_start;
          changes.sync(cursor);
          changes.attr = attr;
          changes.pending = due > c ? next : -1;  // for the loop below
          out.commit(p);
          put_small_row_cells(out, changes, b, k, row_bytes, row_start,
                              char_start);
          p = out.reserve(0);
          attr = changes.attr;
          cursor = changes.cursor();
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
  changes.sync(cursor);
  changes.attr = attr;
  changes.pending = static_cast<int>(pending);
  return static_cast<int>(row_start);
}

// Draws the rows of len bytes, taking the changes met. Returns with every
// byte but the closing step (and, when more bytes follow, the last row's
// end) in `out` or already in the sink. `base` is added to the offsets
// shown: the first byte's offset in the whole dump.
template <typename Changes>
void draw_rows(Output &out, Template &tpl, const unsigned char *bytes, int len,
               int width, Changes &changes, uint32_t base) {
  const int64_t w = width;
  const Frame frame(w);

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
    if (offset == pending) take_change(changes, offset);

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
        tpl.draw(out, bytes, offset, rows, w, last,
                 offset + run_bytes >= len, base);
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
                                          frame, base)
                   : put_short_rows<false>(out, changes, bytes, offset, len, w,
                                           frame, base);
      if (offset >= len) return;
      continue;
    }

    put_row_start(out, base + static_cast<uint32_t>(offset), frame);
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
        if (offset == pending) take_change(changes, offset);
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


// The closing step: back to the last row's start, right to column
// 4w + 14, reset.
inline void put_closing(Output &out, int width) {
  char *p = out.reserve(kMoveRoom + literal_size(kReset));
  p = put_move(p, 4 * static_cast<int64_t>(width) + 14);
  memcpy(p, kReset, literal_size(kReset));
  out.commit(p + literal_size(kReset));
}

}  // namespace

#endif  // SCRIBYTE_MOVES_HPP
