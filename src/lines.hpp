// SPDX-License-Identifier: MIT
// The lines form: each row as one line that shows, cell for cell, what a
// VT100-family terminal shows for the moves form of the same row, written
// left to right with SGR sequences and text only, for pipes, files,
// pagers, logs and consoles that are not VT terminals. See render.hpp for
// the row layout; scribyte_draw.h states the line's bytes.
//
// How a line keeps the moves form's renditions. In the moves form every
// cell starts from the rendition saved with its row's start, the reset
// one (the row before ends in ESC[0m), and only its attribute string
// changes that. So a cell of the line is drawn in the reset rendition plus
// its string: the string alone where it sets its rendition from scratch
// (first parameter empty or 0) or the cell before is in the reset
// rendition, else ESC[0m then the string. Where the cell before has the
// same string, nothing goes in front. Cells the moves form never writes
// (column 11, the missing cells of a short row) are blanks in the reset
// rendition.
//
// Rows of one string are drawn from a RowBlock of identical lines, like
// the moves form's; any other row is written run by run: first its pairs,
// then its characters.
#ifndef SCRIBYTE_LINES_HPP
#define SCRIBYTE_LINES_HPP

#include "render.hpp"
#include "scribyte_draw.h"
#include "sgr.hpp"

namespace {

constexpr char kRed[] = "\033[0;31m";
constexpr char kLineStart[] = "\033[0;31m0x";  // the header: red, "0x"
constexpr char kHeaderEnd[] = ":\033[0m ";     // ':', column 11's blank
// After a full row's last pair, whose blank stands where the separator's
// would; after a short row's blanks, the whole separator.
constexpr char kFullSeparator[] = "\033[0;31m| ";
constexpr char kShortSeparator[] = "\033[0;31m | ";
constexpr char kLineEnd[] = "\033[0;31m |\033[0m\n";
constexpr char kSqueezed[] = "*\n";

// Whether an SGR string sets its rendition from scratch: its first
// parameter is empty or 0, which resets every attribute before the rest
// apply.
inline bool starts_from_scratch(const char *s, size_t n) {
  size_t i = 2;
  while (i < n && s[i] == '0') ++i;
  return i < n && (s[i] == ';' || s[i] == 'm');
}

// What the lines form keeps of an attribute string: its first 16 bytes,
// to compare strings without a call, and what goes in front of a cell
// that follows a cell in another string (the lead).
struct Pen {
  static constexpr size_t kPadded = 16;
  static constexpr size_t kLeadPadded = 32;

  const char *text;
  size_t size;
  uint64_t head, tail;  // text's first 16 bytes, padded with zeros
  bool valid;           // SGR sequences only
  // Both the text and the lead take at most 16 bytes: a cell's front is
  // one 16-byte store, from first or lead (the short rows' PenIds).
  bool short_front;
  size_t lead_size;     // the text, ESC[0m and the text, or ESC[0m alone
  bool lead_resets;     // the lead starts with ESC[0m
  alignas(16) char first[kPadded];  // the text's first 16 bytes, padded
  alignas(16) char lead[kLeadPadded];  // padded, when it fits

  void set(const char *s) {
    text = s;
    size = strlen(s);
    memset(first, 0, sizeof first);
    memcpy(first, s, size < 16 ? size : 16);
    memcpy(&head, first, 8);
    memcpy(&tail, first + 8, 8);
    valid = is_sgr_only(s, size);
    lead_resets = size == 0 || !starts_from_scratch(s, size);
    lead_size = (lead_resets ? literal_size(kReset) : 0) + size;
    short_front = lead_size <= kPadded;
    memset(lead, 0, sizeof lead);
    if (lead_size <= kLeadPadded) {
      size_t at = 0;
      if (lead_resets) at = literal_size(kReset), memcpy(lead, kReset, at);
      memcpy(lead + at, s, size);
    }
  }
  // Room a lead or the text takes, overrun included.
  size_t room() const { return lead_size <= kLeadPadded ? kLeadPadded : lead_size; }
};

using PenCache = StringCache<Pen>;

// The strings of one call, each under a small id, found by address in a
// few instructions: a call that draws byte classes or other colours that
// change every byte or two takes a handful of strings, run after run.
// Ids 1 to kIds - 1 name strings in the order they are first met, with
// kLong added for a string whose fronts take more than 16 bytes; 0 is no
// string (a bad one), kUntracked a good one met after the ids ran out.
// The addresses are hashed into a direct-mapped table; where two of them
// collide, another multiplier is tried, so that the strings in use are
// each a hit. For the short rows, the ids also index what goes in front
// of a cell after any other: front(before, id), from the row start
// (kAfterReset, the reset rendition of column 11), the frame (kAfterFrame)
// or a cell in string `before`.
class PenIds {
 public:
  static constexpr unsigned kIds = 16;
  static constexpr uint8_t kLong = 0x10;
  static constexpr uint8_t kUntracked = 0xFF;
  // Set in an id the short rows do not take.
  static constexpr uint8_t kNotShort = 0xF0;
  static constexpr unsigned kAfterReset = 0;
  static constexpr unsigned kAfterFrame = kIds;
  static constexpr size_t kFront = Pen::kPadded;

  // `others` holds the strings met after the ids run out, and is the
  // call's cache of strings for the line writer.
  explicit PenIds(PenCache &others) : others_(others) {
    for (const char *&key : key_) key = free_key();
    // Read only behind a key that matches, but some compilers cannot see it.
    memset(id_, 0, sizeof id_);
    memset(front_[0], 0, kFront);  // pair 0: nothing, inside a run
    front_size_[0] = 0;
  }

  // The id of string s; 0 for a bad one (null, or not SGR only).
  uint8_t id(const char *s) {
    const size_t i = slot(s);
    if (key_[i] == s) return id_[i];
    return miss(s);
  }

  // Looks ids up with the multiplier held in a register, for loops that
  // store bytes (which may alias any member).
  class Finder {
   public:
    explicit Finder(PenIds &ids) : ids_(ids), multiplier_(ids.multiplier_) {}
    // Nonzero where s is not found at once.
    uintptr_t miss(const char *s) const {
      return reinterpret_cast<uintptr_t>(ids_.key_[slot(s)]) ^ reinterpret_cast<uintptr_t>(s);
    }
    uint8_t id(const char *s) {
      const size_t i = slot(s);
      if (__builtin_expect(ids_.key_[i] == s, 1)) return ids_.id_[i];
      const uint8_t id = ids_.miss(s);
      multiplier_ = ids_.multiplier_;
      return id;
    }

   private:
    size_t slot(const char *s) const { return slot_by(s, multiplier_); }
    PenIds &ids_;
    uint64_t multiplier_;
  };

  PenCache &pens() { return others_; }

  // Whether every id has been given out: later strings go the slow way.
  bool full() const { return count_ == kIds; }

  // Whether id is a string whose fronts take 16 bytes at most.
  static bool short_id(unsigned id) { return id != 0 && (id & kNotShort) == 0; }

  // What goes in front of a cell in string id (1 to kIds - 1, short)
  // after `before`, padded to 16 bytes, and its size: nothing where the
  // two are equal, the text alone after the reset rendition or the empty
  // string, else its lead.
  const char *front(unsigned before, unsigned id) const { return front_[before * kIds + id]; }
  size_t front_size(unsigned before, unsigned id) const {
    return front_size_[before * kIds + id];
  }
  // The same, by pair = before * kIds + id; pair 0 is nothing (a cell
  // inside a run). The pairs of two strings fit a byte.
  const char *front_at(size_t pair) const { return front_[pair]; }
  size_t front_size_at(size_t pair) const { return front_size_[pair]; }

 private:
  static constexpr size_t kSlotBits = 6;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static_assert(kIds * kIds <= 256, "a pair of two strings' ids is a byte");

  // The slot of address s with multiplier m.
  static size_t slot_by(const char *s, uint64_t m) {
    return static_cast<size_t>((static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)) * m) >>
                               (64 - kSlotBits));
  }
  size_t slot(const char *s) const { return slot_by(s, multiplier_); }

  // A free slot holds the table's own address, which no caller's string
  // (null included) can have.
  const char *free_key() const { return reinterpret_cast<const char *>(this); }

  __attribute__((noinline)) uint8_t miss(const char *s) {
    if (s == nullptr) return 0;
    for (unsigned k = 1; k < count_; ++k)
      if (text_[k] == s) return id_of_[k];  // collides
    if (count_ == kIds) return others_.get(s).valid ? kUntracked : 0;
    Pen pen;
    pen.set(s);
    if (!pen.valid) return 0;
    const unsigned id = count_++;
    text_[id] = s;
    size_[id] = pen.size;
    memcpy(first_[id], pen.first, kFront);
    memcpy(lead_[id], pen.lead, kFront);
    lead_size_[id] = pen.lead_size;
    short_[id] = pen.short_front;
    if (pen.short_front) add_fronts(id);
    id_of_[id] = static_cast<uint8_t>(pen.short_front ? id : kLong | id);
    place(id);
    return id_of_[id];
  }

  // Strings of at most 16 bytes are equal when their padded copies are.
  bool same(unsigned a, unsigned b) const {
    return size_[a] == size_[b] && memcmp(first_[a], first_[b], kFront) == 0;
  }

  void set_front(unsigned before, unsigned id) {
    char *f = front_[before * kIds + id];
    uint8_t &n = front_size_[before * kIds + id];
    if (before != kAfterReset && before != kAfterFrame && same(before, id)) {
      memset(f, 0, kFront);
      n = 0;
    } else if (before == kAfterReset || (before != kAfterFrame && size_[before] == 0)) {
      memcpy(f, first_[id], kFront);
      n = static_cast<uint8_t>(size_[id]);
    } else {
      memcpy(f, lead_[id], kFront);
      n = static_cast<uint8_t>(lead_size_[id]);
    }
  }

  // The fronts between the new short string id and each short string
  // before it, both ways, and after the row start and the frame.
  void add_fronts(unsigned id) {
    set_front(kAfterReset, id);
    set_front(kAfterFrame, id);
    set_front(id, id);
    for (unsigned k = 1; k < id; ++k) {
      if (!short_[k]) continue;
      set_front(k, id);
      set_front(id, k);
    }
  }

  // Puts id's address in the table; where its slot is taken, looks for a
  // multiplier that gives every string a slot of its own, else leaves it
  // to miss().
  void place(unsigned id) {
    const size_t i = slot(text_[id]);
    if (key_[i] == free_key()) {
      key_[i] = text_[id];
      id_[i] = id_of_[id];
      return;
    }
    static constexpr uint64_t kMultipliers[] = {
        0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
        0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull, 0x9FB21C651E98DF25ull,
        0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull};
    for (uint64_t m : kMultipliers) {
      uint64_t taken = 0;
      unsigned k = 1;
      for (; k < count_; ++k) {
        const uint64_t bit = uint64_t{1} << slot_by(text_[k], m);
        if (taken & bit) break;
        taken |= bit;
      }
      if (k < count_) continue;
      multiplier_ = m;
      for (const char *&key : key_) key = free_key();
      for (k = 1; k < count_; ++k) {
        key_[slot(text_[k])] = text_[k];
        id_[slot(text_[k])] = id_of_[k];
      }
      return;
    }
  }

  uint64_t multiplier_ = 0x9E3779B97F4A7C15ull;
  unsigned count_ = 1;
  const char *key_[kSlots];
  uint8_t id_[kSlots];
  uint8_t id_of_[kIds];  // with kLong
  bool short_[kIds];
  const char *text_[kIds];
  size_t size_[kIds];
  size_t lead_size_[kIds];
  alignas(16) char first_[kIds][kFront];
  alignas(16) char lead_[kIds][kFront];
  alignas(16) char front_[(kIds + 1) * kIds][kFront];
  uint8_t front_size_[(kIds + 1) * kIds];
  PenCache &others_;
};

// The string of the cell before on the line, by value (a cache entry lasts
// only until the next look-up). The frame's compares unequal to every
// string; the reset rendition's is the empty string's.
struct PenMark {
  const char *text;
  size_t size;
  uint64_t head, tail;

  static PenMark reset() { return PenMark{"", 0, 0, 0}; }
  static PenMark frame() { return PenMark{nullptr, SIZE_MAX, 0, 0}; }
  explicit PenMark(const Pen &p) : text(p.text), size(p.size), head(p.head), tail(p.tail) {}
  PenMark(const char *t, size_t n, uint64_t h, uint64_t l)
      : text(t), size(n), head(h), tail(l) {}

  bool same(const Pen &p) const {
    return text == p.text ||
           (size == p.size && head == p.head && tail == p.tail &&
            (size <= 16 || memcmp(text, p.text, size) == 0));
  }
};

// Writes what goes in front of a cell in pen p after a cell in `before`
// (not the same string); returns the end. Needs p.room() bytes.
inline char *put_pen_front(char *o, const PenMark &before, const Pen &p) {
  if (before.size == 0) {  // after the reset rendition: the text alone
    if (p.size <= Pen::kPadded) {
      memcpy(o, &p.head, 8);
      memcpy(o + 8, &p.tail, 8);
    } else {
      memcpy(o, p.text, p.size);
    }
    return o + p.size;
  }
  if (p.lead_size <= Pen::kLeadPadded) {
    memcpy(o, p.lead, Pen::kLeadPadded);
  } else {
    size_t at = 0;
    if (p.lead_resets) at = literal_size(kReset), memcpy(o, kReset, at);
    memcpy(o + at, p.text, p.size);
  }
  return o + p.lead_size;
}

// Digits of an offset as shown: 8, or as many as it needs.
inline int offset_digits(uint64_t v) {
  int digits = 8;
  for (v >>= 32; v != 0; v >>= 4) ++digits;
  return digits;
}

// The first offset past v that takes more digits (UINT64_MAX for none).
inline uint64_t next_digit_step(uint64_t v) {
  const int digits = offset_digits(v);
  return digits >= 16 ? UINT64_MAX : uint64_t{1} << (4 * digits);
}

// A row's bytes and strings: `first` in force at its first byte, then the
// runs that start inside it (a run's offset minus `base` is its byte in
// the row).
struct Row {
  const unsigned char *bytes;
  int64_t len;
  const char *first;
  const scribyte_run *runs;
  size_t nruns;
  size_t base;

  // Calls f(from, to, string) for each stretch of bytes in one string.
  template <typename F>
  void each_run(F &&f) const {
    const char *text = first;
    int64_t k = 0;
    for (size_t i = 0; i < nruns; ++i) {
      const int64_t at = static_cast<int64_t>(runs[i].offset - base);
      f(k, at, text);
      k = at;
      text = runs[i].attr;
    }
    f(k, len, text);
  }
};

inline bool same_string(const char *a, const char *b) {
  return a == b || strcmp(a, b) == 0;
}

// Whether two rows hold the same bytes in the same strings.
inline bool same_row(const Row &a, const Row &b) {
  if (a.len != b.len) return false;
  if (a.len >= 8) {  // rows that differ mostly do in their first bytes
    uint64_t x, y;
    memcpy(&x, a.bytes, 8);
    memcpy(&y, b.bytes, 8);
    if (x != y) return false;
  }
  if (memcmp(a.bytes, b.bytes, static_cast<size_t>(a.len)) != 0) return false;
  const char *sa = a.first, *sb = b.first;
  size_t i = 0, j = 0;
  for (;;) {
    if (!same_string(sa, sb)) return false;
    const int64_t na = i < a.nruns ? static_cast<int64_t>(a.runs[i].offset - a.base) : a.len;
    const int64_t nb = j < b.nruns ? static_cast<int64_t>(b.runs[j].offset - b.base) : b.len;
    const int64_t next = na < nb ? na : nb;
    if (next >= a.len) return true;
    if (na == next) sa = a.runs[i++].attr;
    if (nb == next) sb = b.runs[j++].attr;
  }
}

// Pairs "HH " of n bytes.
inline void put_pairs(Output &out, const unsigned char *b, int64_t n) {
  while (n > 0) {
    const int64_t cells = n < 1024 ? n : 1024;
    char *p = out.reserve(static_cast<size_t>(cells) * 3 + 1);
    for (int64_t k = 0; k < cells; ++k, p += 3) memcpy(p, kTables.hex[b[k]], 4);
    out.commit(p);
    b += cells;
    n -= cells;
  }
}

// Characters of n bytes.
inline void put_glyphs(Output &out, const unsigned char *b, int64_t n) {
  while (n > 0) {
    const int64_t cells = n < 4096 ? n : 4096;
    char *p = out.reserve(static_cast<size_t>(cells));
    for (int64_t k = 0; k < cells; ++k) p[k] = kTables.glyph[b[k]];
    out.commit(p + cells);
    b += cells;
    n -= cells;
  }
}

inline void put_blanks(Output &out, int64_t n) {
  while (n > 0) {
    const int64_t cells = n < 4096 ? n : 4096;
    char *p = out.reserve(static_cast<size_t>(cells));
    memset(p, ' ', static_cast<size_t>(cells));
    out.commit(p + cells);
    n -= cells;
  }
}

// Writes lines, each row given as a Row, for one call.
class LineWriter {
 public:
  LineWriter(Output &out, int64_t w, bool colour, PenIds &ids)
      : out_(out), w_(w), colour_(colour), ids_(ids), pens_(ids.pens()) {}

  PenCache &pens() { return pens_; }
  bool colour() const { return colour_; }

  void put_squeezed() { out_.put(kSqueezed); }

  // Any row, full or short, in any strings.
  void put_row(const Row &row, uint64_t shown) {
    if (colour_ && row.len == w_ &&
        (put_short_row(row, shown) || put_full_row(row, shown)))
      return;
    if (!colour_ && row.len == w_ && w_ <= kPlainRowWidth) {
      put_plain_row(row.bytes, shown);
      return;
    }
    put_header(shown);
    if (!colour_) {
      put_pairs(out_, row.bytes, row.len);
      if (row.len < w_) {
        put_blanks(out_, 3 * (w_ - row.len) - 1);
        out_.put(" | ");
      } else {
        out_.put("| ");
      }
      put_glyphs(out_, row.bytes, row.len);
      put_blanks(out_, w_ - row.len);
      out_.put(" |\n");
      return;
    }
    PenMark mark = PenMark::reset();
    row.each_run([&](int64_t from, int64_t to, const char *text) {
      put_front(mark, text);
      put_pairs(out_, row.bytes + from, to - from);
    });
    if (row.len < w_) {
      put_reset(mark);
      put_blanks(out_, 3 * (w_ - row.len) - 1);
      out_.put(kShortSeparator);
    } else {
      out_.put(kFullSeparator);
    }
    mark = PenMark::frame();
    row.each_run([&](int64_t from, int64_t to, const char *text) {
      put_front(mark, text);
      put_glyphs(out_, row.bytes + from, to - from);
    });
    if (row.len < w_) {
      put_reset(mark);
      put_blanks(out_, w_ - row.len);
    }
    out_.put(kLineEnd);
  }

  // Full rows of one string (`text`; any string without colour), `rows` of
  // them from `bytes` on, the first showing `shown`; their offsets have one
  // number of digits.
  void put_rows(const unsigned char *bytes, int64_t rows, const char *text,
                uint64_t shown) {
    const int digits = offset_digits(shown);
    const void *key = colour_ ? static_cast<const void *>(text) : kLineStart;
    if (!block_.holds(key) || block_.digits() != digits) {
      // A row alone costs less drawn than laid out in a block and drawn.
      if (rows == 1 || !build(text, digits, key)) {
        for (int64_t r = 0; r < rows; ++r, bytes += w_, shown += w_)
          put_row(Row{bytes, w_, text, nullptr, 0, 0}, shown);
        return;
      }
    }
    block_.draw<false>(out_, bytes, rows, w_, w_, false, shown);
  }

 private:
  // The widest full plain row put_plain_row() writes in one piece.
  static constexpr int64_t kPlainRowWidth = 256;

  // A full plain row, all of it in one piece of the output.
  void put_plain_row(const unsigned char *b, uint64_t shown) {
    const size_t w = static_cast<size_t>(w_);
    char *const start = out_.reserve(64 + 4 * w + 4);
    char *p = start;
    memcpy(p, "0x", 2);
    p = put_hex(p + 2, shown, offset_digits(shown));
    memcpy(p, ": ", 2);
    p += 2;
    for (size_t k = 0; k < w; ++k, p += 3) memcpy(p, kTables.hex[b[k]], 4);
    memcpy(p, "| ", 2);
    p += 2;
    for (size_t k = 0; k < w; ++k) p[k] = kTables.glyph[b[k]];
    p += w;
    memcpy(p, " |\n", 3);
    out_.commit(p + 3);
  }

  // A colour line's header, offset `shown`, at p; returns its end. Takes
  // 64 bytes at most.
  static char *put_colour_header(char *p, uint64_t shown) {
    memcpy(p, kLineStart, literal_size(kLineStart));
    p += literal_size(kLineStart);
    p = put_hex(p, shown, offset_digits(shown));
    memcpy(p, kHeaderEnd, literal_size(kHeaderEnd));
    return p + literal_size(kHeaderEnd);
  }

  // Either form's header: put_colour_header()'s bytes or the plain ones,
  // laid out around one put_hex() that both share.
  void put_header(uint64_t shown) {
    char *p = out_.reserve(64);
    if (colour_) {
      memcpy(p, kLineStart, literal_size(kLineStart));
      p += literal_size(kLineStart);
    } else {
      memcpy(p, "0x", 2);
      p += 2;
    }
    p = put_hex(p, shown, offset_digits(shown));
    if (colour_) {
      memcpy(p, kHeaderEnd, literal_size(kHeaderEnd));
      p += literal_size(kHeaderEnd);
    } else {
      memcpy(p, ": ", 2);
      p += 2;
    }
    out_.commit(p);
  }

  // A full colour row whose strings' fronts take 16 bytes at most, which
  // is nearly every SGR string: the rows of byte classes and other colours
  // that change every byte or two. First each cell where a run starts is
  // given its string's id; then one pass over the cells writes pairs and
  // characters alike, each cell one 16-byte store of the front that goes
  // after the cell before (by the two ids: nothing inside a run or between
  // equal strings), moved past by the front's size, and its pair or
  // character; the characters into a side buffer, copied behind the pairs
  // at the end. No branch on where runs start, so that runs of a byte or
  // two at random cost no mispredicted branch. False, with nothing
  // written, for a row it does not take.
  bool put_short_row(const Row &row, uint64_t shown) {
    const size_t w = static_cast<size_t>(w_);
    if (w > kMaxFastWidth) return false;
    // cell[k]: where a run starts at cell k, the pair of its string's id
    // and the id of the run before; 0 inside a run. Cell 0 starts the row.
    alignas(16) uint8_t cell[kMaxFastWidth];
    memset(cell, 0, sizeof cell);
    PenIds::Finder find(ids_);
    const unsigned first = find.id(row.first);
    const unsigned ids = mark_runs(find, cell, first, row.runs, row.nruns, row.base);
    // Every id is short where the first one is and none sets kNotShort.
    if (!PenIds::short_id(first) || (ids & PenIds::kNotShort) != 0)
      return false;  // nothing written yet
    put_short_line(row.bytes, cell, first, shown);
    return true;
  }

 public:
  // The most cells put_dense_rows() takes at once.
  static constexpr size_t kDenseCells = 512;

  // Whether put_dense_rows() takes rows of this width.
  bool takes_dense() const {
    return colour_ && w_ <= static_cast<int64_t>(kMaxFastWidth) && w_ % 8 == 0;
  }

  // `rows` full rows from `bytes` on (rows * width at most kDenseCells, a
  // width that takes_dense()), the first showing `shown`, in string `text`
  // at their first byte and then in runs[0, nruns), whose offsets minus
  // `base` are cells of these rows. As put_short_row() row by row, with
  // the runs marked once for all the rows. False, with nothing written,
  // for a string whose fronts take more than 16 bytes or past the ids.
  bool put_dense_rows(const unsigned char *bytes, size_t rows, const char *text,
                      const scribyte_run *runs, size_t nruns, size_t base,
                      uint64_t shown) {
    const size_t w = static_cast<size_t>(w_);
    alignas(16) uint8_t cell[kDenseCells];
    memset(cell, 0, rows * w);
    PenIds::Finder find(ids_);
    unsigned in_force = find.id(text);
    const unsigned ids = mark_runs(find, cell, in_force, runs, nruns, base);
    if (!PenIds::short_id(in_force) || (ids & PenIds::kNotShort) != 0)
      return false;  // nothing written yet
    for (size_t r = 0; r < rows; ++r, bytes += w, shown += w) {
      const uint8_t *row = cell + r * w;
      // A run that starts the row gives its string; else the string in
      // force at the end of the row before.
      const unsigned first = row[0] != 0 ? row[0] % PenIds::kIds : in_force;
      put_short_line(bytes, row, first, shown);
      // The string in force at the row's end: the last run's in it.
      for (size_t j = w; j != 0; j -= 8) {
        uint64_t word;
        memcpy(&word, row + j - 8, 8);
        if (word != 0) {
          // The last nonzero cell: the highest byte of a little-endian
          // load, the lowest of a big-endian one.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
          const unsigned at = 7 - static_cast<unsigned>(__builtin_ctzll(word)) / 8;
#else
          const unsigned at = static_cast<unsigned>(63 - __builtin_clzll(word)) / 8;
#endif
          in_force = row[j - 8 + at] % PenIds::kIds;
          break;
        }
      }
    }
    return true;
  }

  // Whether put_table_rows() takes rows of this width.
  bool takes_table() const { return colour_ && w_ <= static_cast<int64_t>(kMaxFastWidth); }

  // `rows` full rows from `bytes` on (a width that takes_table()), the
  // first showing `shown`, each byte in the string whose id is
  // id_of[byte] (short ids all). As put_short_row() with a run at every
  // byte: a cell's pair of ids is its byte's and the byte's before, and
  // two equal strings' pair puts nothing in front.
  void put_table_rows(const unsigned char *bytes, size_t rows, const uint8_t *id_of,
                      uint64_t shown) {
    const size_t w = static_cast<size_t>(w_);
    alignas(16) uint8_t cell[kMaxFastWidth];
    for (size_t r = 0; r < rows; ++r, bytes += w, shown += w) {
      unsigned before = id_of[bytes[0]];
      for (size_t k = 1; k < w; ++k) {
        const unsigned id = id_of[bytes[k]];
        cell[k] = static_cast<uint8_t>(before * PenIds::kIds + id);
        before = id;
      }
      put_short_line(bytes, cell, id_of[bytes[0]], shown);
    }
  }

 private:
  // Marks in cell[] (from `base` on) the runs' pairs of ids, the first
  // run's after string id `first`; returns their ids or'ed together.
  static unsigned mark_runs(PenIds::Finder &find, uint8_t *cell, unsigned first,
                            const scribyte_run *run, size_t nruns, size_t base) {
    const scribyte_run *const end = run + nruns;
    unsigned ids = 0;
    unsigned before = first * PenIds::kIds;
    // Two runs a step: byte classes start about ten in a row.
    for (; end - run >= 2; run += 2) {
      const unsigned a = find.id(run[0].attr), c = find.id(run[1].attr);
      ids |= a | c;
      cell[run[0].offset - base] = static_cast<uint8_t>(before + a);
      cell[run[1].offset - base] = static_cast<uint8_t>(a * PenIds::kIds + c);
      before = c * PenIds::kIds;
    }
    if (run != end) {
      const unsigned a = find.id(run->attr);
      ids |= a;
      cell[run->offset - base] = static_cast<uint8_t>(before + a);
    }
    return ids;
  }

  // One full line of short strings: its cells' pairs of ids in cell[]
  // (cell 0's unused), `first` the string at its first byte.
  void put_short_line(const unsigned char *b, const uint8_t *cell, unsigned first,
                      uint64_t shown) {
    constexpr size_t kFront = PenIds::kFront;
    const size_t w = static_cast<size_t>(w_);
    // The header, the pairs and the separator; the characters to their
    // own buffer (with room for a front past its end, and a 32-byte
    // copy's).
    alignas(16) char glyphs[kMaxFastWidth * (kFront + 1) + 2 * kFront + 32];
    const size_t bound = 64 + w * (kFront + 3) + 2 * kFront + w * (kFront + 1) + 128;
    char *p = put_colour_header(out_.reserve(bound), shown);
    // Cell 0's pair follows the reset rendition of column 11, its
    // character the frame; every later cell follows the cell before.
    memcpy(p, ids_.front(PenIds::kAfterReset, first), kFront);
    p += ids_.front_size(PenIds::kAfterReset, first);
    memcpy(p, kTables.hex[b[0]], 4);
    p += 3;
    char *g = glyphs;
    memcpy(g, ids_.front(PenIds::kAfterFrame, first), kFront);
    g += ids_.front_size(PenIds::kAfterFrame, first);
    *g++ = kTables.glyph[b[0]];
    // 16 a row, the usual width, unrolled.
    if (w == 16)
      put_cells<16>(p, g, b, cell, 16);
    else
      put_cells<0>(p, g, b, cell, w);
    memcpy(p, kFullSeparator, literal_size(kFullSeparator));
    p += literal_size(kFullSeparator);
    const size_t n = static_cast<size_t>(g - glyphs);
    for (size_t i = 0; i < n; i += 32) memcpy(p + i, glyphs + i, 32);
    p += n;
    memcpy(p, kLineEnd, literal_size(kLineEnd));
    out_.commit(p + literal_size(kLineEnd));
  }

  // The pairs and the characters of cells 1 to w - 1 (W of them when W
  // is not 0) of a short row, by their pairs of ids.
  template <size_t W>
  void put_cells(char *&pairs, char *&glyphs, const unsigned char *b,
                 const uint8_t *cell, size_t w) const {
    constexpr size_t kFront = PenIds::kFront;
    if (W != 0) w = W;
    char *p = pairs, *g = glyphs;
#pragma GCC unroll 16
    for (size_t k = 1; k < w; ++k) {
      const size_t pair = cell[k];
      const char *front = ids_.front_at(pair);
      const size_t size = ids_.front_size_at(pair);
      const unsigned char byte = b[k];
      memcpy(p, front, kFront);
      p += size;
      memcpy(p, kTables.hex[byte], 4);
      p += 3;
      memcpy(g, front, kFront);
      g += size;
      *g++ = kTables.glyph[byte];
    }
    pairs = p;
    glyphs = g;
  }

  // A full colour row whose strings' leads are all padded ones. What goes
  // in front of each run is laid out first, and where runs start is
  // marked; then the pairs and the characters are written byte by byte
  // without a branch on where runs start (every cell copies its run's
  // front, and moves past it where the run starts), so that runs of a
  // byte or two at random cost no mispredicted branch. False, with
  // nothing written, for a row it does not take.
  bool put_full_row(const Row &row, uint64_t shown) {
    constexpr size_t kFront = Pen::kLeadPadded;
    const size_t w = static_cast<size_t>(w_);
    if (w > kMaxFastWidth) return false;
    const size_t bound = 64 + 4 * w + 2 * (row.nruns + 1) * kFront + 64 + kFront;
    if (bound > Output::kCapacity) return false;

    alignas(16) char front[kMaxFastWidth + 1][kFront];
    alignas(16) char glyph_front[kFront];
    size_t front_size[kMaxFastWidth + 1];
    uint8_t starts[kMaxFastWidth] = {};
    size_t glyph_front_size;
    {
      PenMark before = PenMark::reset();
      const char *text = row.first;
      for (size_t j = 0;; ++j) {
        const Pen &pen = pens_.get(text);
        if (pen.lead_size > kFront) return false;  // nothing written yet
        if (j == 0)
          glyph_front_size = static_cast<size_t>(
              put_pen_front(glyph_front, PenMark::frame(), pen) - glyph_front);
        front_size[j] =
            before.same(pen) ? 0 : static_cast<size_t>(put_pen_front(front[j], before, pen) - front[j]);
        if (front_size[j] == 0) memset(front[j], 0, kFront);
        before = PenMark(pen);
        if (j == row.nruns) break;
        starts[row.runs[j].offset - row.base] = 1;
        text = row.runs[j].attr;
      }
    }
    // The first run's pairs follow the reset rendition, its characters
    // the frame; every later run follows the run before, in both.
    char *p = put_colour_header(out_.reserve(bound), shown);
    const unsigned char *b = row.bytes;
    memcpy(p, front[0], kFront);
    p += front_size[0];
    for (size_t k = 0, j = 0; k < w; ++k) {
      const size_t s = starts[k];
      j += s;
      memcpy(p, front[j], kFront);
      p += front_size[j] & (0 - s);
      memcpy(p, kTables.hex[b[k]], 4);
      p += 3;
    }
    memcpy(p, kFullSeparator, literal_size(kFullSeparator));
    p += literal_size(kFullSeparator);
    memcpy(p, glyph_front, kFront);
    p += glyph_front_size;
    for (size_t k = 0, j = 0; k < w; ++k) {
      const size_t s = starts[k];
      j += s;
      memcpy(p, front[j], kFront);
      p += front_size[j] & (0 - s);
      *p++ = kTables.glyph[b[k]];
    }
    memcpy(p, kLineEnd, literal_size(kLineEnd));
    out_.commit(p + literal_size(kLineEnd));
    return true;
  }

  static constexpr size_t kMaxFastWidth = 64;

  void put_front(PenMark &mark, const char *text) {
    const Pen &pen = pens_.get(text);
    if (mark.same(pen)) return;
    if (pen.room() > Output::kCapacity / 2) {
      // Longer than the output buffer takes at once: piece by piece.
      if (mark.size != 0 && pen.lead_resets) out_.put(kReset);
      out_.put(pen.text, pen.size);
    } else {
      char *p = out_.reserve(pen.room());
      out_.commit(put_pen_front(p, mark, pen));
    }
    mark = PenMark(pen);
  }

  void put_reset(PenMark &mark) {
    if (mark.size == 0) return;
    out_.put(kReset);
    mark = PenMark::reset();
  }

  // Lays out one line of one string into the block; false when it does
  // not fit.
  bool build(const char *text, int digits, const void *key) {
    const Pen *pen = colour_ ? &pens_.get(text) : nullptr;
    const size_t front = pen != nullptr ? pen->room() : 0;
    if (w_ > RowBlock::kMaxWidth ||
        64 + 2 * front + static_cast<size_t>(w_) * 4 + 64 > RowBlock::kCapacity)
      return false;
    char *p = block_.start();
    if (pen != nullptr) {
      memcpy(p, kLineStart, literal_size(kLineStart));
      p += literal_size(kLineStart);
    } else {
      memcpy(p, "0x", 2);
      p += 2;
    }
    block_.offset_at(p, digits);
    p += digits;
    if (pen != nullptr) {
      memcpy(p, kHeaderEnd, literal_size(kHeaderEnd));
      p += literal_size(kHeaderEnd);
      if (pen->size != 0) p = put_pen_front(p, PenMark::reset(), *pen);
    } else {
      memcpy(p, ": ", 2);
      p += 2;
    }
    for (int64_t k = 0; k < w_; ++k, p += 3) {
      block_.hex_at(k, p);
      memcpy(p, "00 ", 3);
    }
    if (pen != nullptr) {
      memcpy(p, kFullSeparator, literal_size(kFullSeparator));
      p += literal_size(kFullSeparator);
      p = put_pen_front(p, PenMark::frame(), *pen);
    } else {
      memcpy(p, "| ", 2);
      p += 2;
    }
    for (int64_t k = 0; k < w_; ++k, ++p) {
      block_.glyph_at(k, p);
      *p = '.';
    }
    if (pen != nullptr) {
      memcpy(p, kLineEnd, literal_size(kLineEnd));
      p += literal_size(kLineEnd);
    } else {
      memcpy(p, " |\n", 3);
      p += 3;
    }
    block_.finish(p, key);
    return true;
  }

  Output &out_;
  const int64_t w_;
  const bool colour_;
  PenIds &ids_;
  PenCache &pens_;
  RowBlock block_;
};

}  // namespace

#endif  // SCRIBYTE_LINES_HPP
