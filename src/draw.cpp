// SPDX-License-Identifier: MIT
// libscribyte-draw.so.1: the dump from arrays, in either form, into a
// stream, a callback or a buffer, in one call or window by window. The
// rows are drawn by the same renderer as scribyte()'s (render.hpp,
// moves.hpp) and by the lines form (lines.hpp); this file checks the
// arguments, keeps the state between windows and feeds the runs in.
#define SCRIBYTE_DRAW_BUILDING 1
#include "scribyte_draw.h"

#include <errno.h>
#include <limits.h>
#include <stddef.h>

#include <new>

#include "html.hpp"
#include "lines.hpp"
#include "moves.hpp"

namespace {

// What the lines form learns of the attribute strings it meets: kept from
// window to window in the caller's state, so that a dump drawn in many
// small windows (a row here and a row there, as a comparison draws them)
// measures and numbers its strings once.
struct LineCaches {
  PenCache pens;
  PenIds ids;
  LineCaches() : ids(pens) {}
};

// Room for the lines form's caches, aligned wherever it starts.
constexpr size_t kCacheRoom = sizeof(LineCaches) + alignof(LineCaches);

// The head of the caller's state object. In the lines form the caches
// follow it, and with squeeze then the row kept between windows: w runs,
// then w bytes.
struct alignas(8) State {
  // Set up anew by scribyte_begin(); scribyte_restart() keeps the rest.
  uint32_t magic;
  scribyte_options options;
  uint64_t position;     // bytes drawn by the windows before
  const char *in_force;  // the string in force at the next byte
  bool row_end_owed;     // moves: the last row drawn ends if more follow
  bool html_open;        // HTML: the block is open
  // Lines, squeeze: the row before the next one, kept from the window
  // before; `held` when it is not drawn yet, because it repeats the row
  // before it and may be the dump's last; `squeezing` when a "*" stands
  // for the rows since.
  bool have_prev, held, squeezing;
  int64_t prev_len;
  const char *prev_first;
  size_t prev_nruns;

  // The lines form's caches, made in place when first needed, and made
  // again if the state object has been moved since (they point into
  // themselves): `home` is where they were made.
  const void *home;

  unsigned char *cache_room() { return reinterpret_cast<unsigned char *>(this + 1); }
  LineCaches &caches() {
    const uintptr_t room = reinterpret_cast<uintptr_t>(cache_room());
    void *at = cache_room() + (alignof(LineCaches) - room % alignof(LineCaches)) %
                                  alignof(LineCaches);
    if (home != this) {
      new (at) LineCaches();
      home = this;
    }
    LineCaches &c = *static_cast<LineCaches *>(at);
    // A dump that has met more strings than there are ids numbers them
    // afresh, as each window did before the ids were kept.
    if (c.ids.full()) new (at) LineCaches();
    return c;
  }

  scribyte_run *kept_runs() {
    return reinterpret_cast<scribyte_run *>(cache_room() + kCacheRoom);
  }
  unsigned char *kept_bytes() {
    return reinterpret_cast<unsigned char *>(kept_runs() + options.width);
  }
  Row kept_row() {
    return Row{kept_bytes(), prev_len, prev_first, kept_runs(), prev_nruns, 0};
  }
};

constexpr uint32_t kReady = 0x53437231;  // set up, taking windows
constexpr uint32_t kDone = 0x53437232;   // the last window drawn

bool keeps_rows(const scribyte_options &o) {
  return o.form != SCRIBYTE_MOVES && (o.flags & SCRIBYTE_SQUEEZE) != 0;
}

// The caller's form as the integer it is: a value outside the enumeration
// (which C passes freely) is refused without being loaded as one.
int form_of(const scribyte_options *o) {
  int form;
  static_assert(sizeof o->form == sizeof form, "the form is an int");
  memcpy(&form, &o->form, sizeof form);
  return form;
}

int check_options(const scribyte_options *o) {
  if (o == nullptr || o->width < 1) return EINVAL;
  const int form = form_of(o);
  if (form == SCRIBYTE_MOVES) {
    // The moves form is scribyte()'s: no flags, offsets from 0.
    if (o->flags != 0 || o->offset != 0) return EINVAL;
  } else if (form == SCRIBYTE_LINES || form == SCRIBYTE_HTML) {
    if ((o->flags & ~(SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE)) != 0) return EINVAL;
  } else {
    return EINVAL;
  }
  return 0;
}

// The state object's size, or 0 when it cannot be counted.
size_t state_size(const scribyte_options &o) {
  if (o.form == SCRIBYTE_MOVES) return sizeof(State);
  constexpr size_t kHead = sizeof(State) + kCacheRoom;
  if (!keeps_rows(o)) return kHead;
  const size_t w = static_cast<size_t>(o.width);
  const size_t per_byte = sizeof(scribyte_run) + 1;
  if (w > (SIZE_MAX - kHead) / per_byte) return 0;
  return kHead + w * per_byte;
}

int check_sink(const scribyte_sink *s) {
  if (s == nullptr) return EINVAL;
  if (s->stream != nullptr && s->write != nullptr) return EINVAL;
  if (s->stream == nullptr && s->write == nullptr && s->buffer == nullptr &&
      s->capacity != 0)
    return EINVAL;
  return 0;
}

// Offsets increase, every string is there, and in the lines form every
// string is made of SGR sequences (its id is not 0; ids are found in a
// few instructions for strings met before, and kept for the rows).
int check_runs(const scribyte_options &o, const scribyte_run *runs,
               size_t nruns, PenIds *ids) {
  if (nruns == 0) return 0;
  if (runs == nullptr) return EINVAL;
  // One branch a run that is never taken but for a bad one; offsets that
  // do not increase are gathered and told at the end.
  bool unordered = false;
  if (o.form != SCRIBYTE_MOVES) {
    // Four runs a step, one branch for the four: a string met before is
    // found at once, and good.
    PenIds::Finder find(*ids);
    if (find.id(runs[0].attr) == 0) return EINVAL;
    size_t i = 1;
    for (; nruns - i >= 4; i += 4) {
      const scribyte_run *r = runs + i;
      const uintptr_t miss = find.miss(r[0].attr) | find.miss(r[1].attr) |
                             find.miss(r[2].attr) | find.miss(r[3].attr);
      unordered |= (r[0].offset <= r[-1].offset) | (r[1].offset <= r[0].offset) |
                   (r[2].offset <= r[1].offset) | (r[3].offset <= r[2].offset);
      if (__builtin_expect(miss != 0, 0)) {
        for (int k = 0; k < 4; ++k)
          if (find.id(r[k].attr) == 0) return EINVAL;
      }
    }
    for (; i < nruns; ++i) {
      if (find.id(runs[i].attr) == 0) return EINVAL;
      unordered |= runs[i].offset <= runs[i - 1].offset;
    }
  } else {
    if (runs[0].attr == nullptr) return EINVAL;
    for (size_t i = 1; i < nruns; ++i) {
      if (runs[i].attr == nullptr) return EINVAL;
      unordered |= runs[i].offset <= runs[i - 1].offset;
    }
  }
  return unordered ? EINVAL : 0;
}

// The caller's sink, behind the renderer's: counts what is written.
struct DrawSink : Sink {
  scribyte_sink &to;

  explicit DrawSink(scribyte_sink &s) : to(s) {
    to.written = 0;
    write = s.stream != nullptr  ? &DrawSink::put_stream
            : s.write != nullptr ? &DrawSink::put_callback
                                 : &DrawSink::put_buffer;
  }

  static int put_stream(Sink &sink, const char *bytes, size_t n) {
    scribyte_sink &to = static_cast<DrawSink &>(sink).to;
    const size_t done = fwrite_unlocked(bytes, 1, n, to.stream);
    to.written += done;
    if (done == n) return 0;
    return errno != 0 ? errno : EIO;
  }

  static int put_callback(Sink &sink, const char *bytes, size_t n) {
    scribyte_sink &to = static_cast<DrawSink &>(sink).to;
    const int result = to.write(to.ctx, bytes, n);
    if (result == 0) to.written += n;
    return result;
  }

  // Copies what fits and counts everything, so that the size needed is
  // known at the end.
  static int put_buffer(Sink &sink, const char *bytes, size_t n) {
    scribyte_sink &to = static_cast<DrawSink &>(sink).to;
    if (to.written < to.capacity) {
      const size_t room = to.capacity - to.written;
      memcpy(to.buffer + to.written, bytes, n < room ? n : room);
    }
    to.written = n > SIZE_MAX - to.written ? SIZE_MAX : to.written + n;
    return 0;
  }

  int result() const {
    if (err != 0) return err;
    if (to.stream == nullptr && to.write == nullptr && to.written > to.capacity)
      return ENOBUFS;
    return 0;
  }
};

void draw_moves(State &st, Output &out, const unsigned char *data, size_t size,
                const scribyte_run *runs, size_t nruns, bool last) {
  const int width = st.options.width;
  if (size > 0) {
    if (st.row_end_owed) out.put(kRowEnd);
    Template tpl;
    RunChanges changes(runs, nruns, size, &kDefaultAttribute);
    if (st.in_force != kDefaultAttr) changes.attr = &changes.taken.get(st.in_force);
    draw_rows(out, tpl, data, static_cast<int>(size), width, changes,
              static_cast<uint32_t>(st.position));
    st.in_force = changes.attr->text;
    st.row_end_owed = true;
  }
  if (last) put_closing(out, width);
}

// Whether two rows of w bytes (8 or more) are equal; rows that differ
// mostly do in their first bytes.
bool same_bytes(const unsigned char *a, const unsigned char *b, size_t w) {
  uint64_t x, y;
  memcpy(&x, a, 8);
  memcpy(&y, b, 8);
  return x == y && memcmp(a + 8, b + 8, w - 8) == 0;
}

// How many of the `rows` rows of w bytes from `bytes` on repeat `before`
// one after the other. Past the first, a row repeats the row before when
// the bytes from it on equal those one row earlier: one compare over a
// stretch of rows tells for all of them, and only a stretch that holds a
// row that differs is looked at row by row.
size_t repeats(const unsigned char *bytes, const unsigned char *before, size_t w,
               size_t rows) {
  if (rows == 0 || memcmp(bytes, before, w) != 0) return 0;
  constexpr size_t kStretch = 4096;  // bytes compared at once
  const size_t step = w < kStretch ? kStretch / w : 1;  // rows
  size_t r = 1;
  while (rows - r >= step &&
         memcmp(bytes + r * w, bytes + (r - 1) * w, step * w) == 0)
    r += step;
  while (r < rows && memcmp(bytes + r * w, bytes + (r - 1) * w, w) == 0) ++r;
  return r;
}

// The first run of [run, end) at or past offset `stop`, where at most
// `most` runs come before it: found by halving, without a branch on how
// many there are (byte classes start one in most cells).
const scribyte_run *first_at(const scribyte_run *run, const scribyte_run *end,
                             size_t most, size_t stop) {
  size_t count = static_cast<size_t>(end - run);
  if (count > most) count = most;
  while (count > 0) {
    const size_t half = count / 2;
    const bool before = run[half].offset < stop;
    run = before ? run + half + 1 : run;
    count = before ? count - half - 1 : half;
  }
  return run;
}

// Lines (Writer: LineWriter) or HTML (HtmlWriter): row by row, rows of
// one string in blocks, squeeze as it goes.
template <typename Writer>
void draw_lines(State &st, Output &out, const unsigned char *data, size_t n,
                const scribyte_run *runs, size_t nruns, bool last, PenIds &ids) {
  const int64_t w = st.options.width;
  const bool squeeze = (st.options.flags & SCRIBYTE_SQUEEZE) != 0;
  const bool colour = (st.options.flags & SCRIBYTE_PLAIN) == 0;
  Writer lines(out, w, colour, ids);
  const uint64_t shown0 = st.options.offset + st.position;

  const scribyte_run *run = runs, *end = runs + nruns;
  while (end != run && end[-1].offset >= n) --end;  // never take effect
  if (!colour && !squeeze) {
    // Plain lines do not show the strings, and only squeeze compares
    // them: the window is drawn as rows of one string.
    if (end != run) st.in_force = end[-1].attr;
    end = run;
  }

  Row prev{};
  bool have_prev = st.have_prev;
  if (have_prev) prev = st.kept_row();
  if (st.held && n > 0) {
    // More bytes: the held row was not the last, so it repeats.
    if (!st.squeezing) lines.put_squeezed();
    st.squeezing = true;
    st.held = false;
  } else if (st.held && last) {
    lines.put_row(prev, shown0 - static_cast<uint64_t>(w));
    st.held = false;
  }

  const char *text = st.in_force;
  size_t at = 0;
  while (at < n && !out.failed()) {
    const int64_t len = n - at < static_cast<size_t>(w) ? static_cast<int64_t>(n - at) : w;
    if (run != end && run->offset == at) text = (run++)->attr;
    const uint64_t shown = shown0 + at;

    // Rows of one string that repeat the row before, in that string too:
    // squeezed in one scan of their bytes. The window's last row is left
    // to the row-by-row path below, which holds it back or shows it.
    if (squeeze && have_prev && len == w && prev.len == w && prev.nruns == 0 &&
        (run == end || run->offset >= at + static_cast<size_t>(w)) &&
        same_string(prev.first, text)) {
      const size_t until = run != end ? run->offset : n;
      const size_t uw = static_cast<size_t>(w);
      const size_t rows = (until - at) / uw;
      size_t r = repeats(data + at, prev.bytes, uw, rows);
      if (r > 0 && at + r * uw == n) --r;
      if (r > 0) {
        if (!st.squeezing) lines.put_squeezed();
        st.squeezing = true;
        at += r * uw;
        prev = Row{data + at - uw, w, text, nullptr, 0, 0};
        continue;
      }
    }

    // Full rows of one string ahead: drawn from a block, but for a row
    // that repeats the row before it.
    if (len == w && (run == end || run->offset >= at + static_cast<size_t>(w))) {
      const size_t until = run != end ? run->offset : n;
      // One row alone (a comparison's) without a division.
      int64_t rows = until - at < 2 * static_cast<size_t>(w)
                         ? 1
                         : static_cast<int64_t>((until - at) / static_cast<size_t>(w));
      const uint64_t step = rows > 1 ? next_digit_step(shown) : UINT64_MAX;
      if (step != UINT64_MAX) {
        const int64_t fit = static_cast<int64_t>((step - shown + w - 1) / static_cast<uint64_t>(w));
        if (rows > fit) rows = fit;
      }
      if (squeeze) {
        int64_t r = 0;
        for (; r < rows; ++r) {
          const Row row{data + at + r * w, w, text, nullptr, 0, 0};
          if (r == 0 ? have_prev && same_row(row, prev)
                     : memcmp(row.bytes, row.bytes - w, static_cast<size_t>(w)) == 0)
            break;
        }
        rows = r;
      }
      if (rows > 0) {
        lines.put_rows(data + at, rows, text, shown);
        at += static_cast<size_t>(rows * w);
        prev = Row{data + at - w, w, text, nullptr, 0, 0};
        have_prev = true;
        st.squeezing = false;
        continue;
      }
    }

    // Full rows whose strings change inside them, byte classes above all:
    // up to kDenseCells of them at once, but for a row that repeats the
    // row before in its bytes (which squeeze may take).
    if (len == w && lines.takes_dense() && run != end &&
        run->offset < at + static_cast<size_t>(w)) {
      const size_t uw = static_cast<size_t>(w);
      size_t rows = (n - at) / uw;
      if (rows > Writer::kDenseCells / uw) rows = Writer::kDenseCells / uw;
      if (squeeze) {
        size_t r = 0;
        for (; r < rows; ++r) {
          const unsigned char *bytes = data + at + r * uw;
          const unsigned char *before =
              r > 0 ? bytes - uw : have_prev && prev.len == w ? prev.bytes : nullptr;
          if (before != nullptr && same_bytes(bytes, before, uw)) break;
        }
        rows = r;
      }
      const size_t stop = at + rows * uw;
      const scribyte_run *const inside = first_at(run, end, rows * uw, stop);
      if (rows > 0 && lines.put_dense_rows(data + at, rows, text, run,
                                           static_cast<size_t>(inside - run), at,
                                           shown)) {
        // The last row, as the row before the next one.
        const size_t last_at = stop - uw;
        // At most w runs start in it: the first at or past its start is
        // among the last w + 1.
        const scribyte_run *from =
            static_cast<size_t>(inside - run) > uw ? inside - uw : run;
        const scribyte_run *q = first_at(from, inside, uw, last_at);
        const char *last_first = q == run ? text : q[-1].attr;
        if (q != inside && q->offset == last_at) last_first = (q++)->attr;
        prev = Row{data + last_at, w, last_first, q, static_cast<size_t>(inside - q), last_at};
        if (inside != run) text = inside[-1].attr;
        run = inside;
        at = stop;
        have_prev = true;
        st.squeezing = false;
        continue;
      }
    }

    // The runs that start in the row: at most len of them, as offsets
    // increase.
    const scribyte_run *inner = run;
    run = first_at(run, end, static_cast<size_t>(len), at + static_cast<size_t>(len));
    const Row row{data + at, len, text, inner, static_cast<size_t>(run - inner), at};
    if (run != inner) text = run[-1].attr;
    const bool window_end = at + static_cast<size_t>(len) == n;
    if (squeeze && have_prev && len == w && prev.len == w && same_row(row, prev) &&
        !(window_end && last)) {
      if (window_end) {
        st.held = true;  // drawn later if it is the dump's last row
      } else {
        if (!st.squeezing) lines.put_squeezed();
        st.squeezing = true;
      }
    } else {
      lines.put_row(row, shown);
      st.squeezing = false;
    }
    prev = row;
    have_prev = true;
    at += static_cast<size_t>(len);
  }

  st.in_force = text;
  if (squeeze && have_prev && !last && n > 0) {
    // Keep the last row for the next window: it is compared with the
    // next row, and drawn then if it is held and turns out to be the last.
    scribyte_run *kept = st.kept_runs();
    memcpy(st.kept_bytes(), prev.bytes, static_cast<size_t>(prev.len));
    for (size_t i = 0; i < prev.nruns; ++i)
      kept[i] = scribyte_run{prev.runs[i].offset - prev.base, prev.runs[i].attr};
    st.prev_len = prev.len;
    st.prev_first = prev.first;
    st.prev_nruns = prev.nruns;
  }
  st.have_prev = have_prev;
}

// The most bytes a row may hold in a window drawn from a table, whose runs
// are made on the stack, a few rows at a time.
constexpr size_t kTableRuns = 1024;

// Every string of a table is there, and in the lines form made of SGR
// sequences; a byte of id_of[] is each one's id where all are short ones,
// for put_table_rows(), else `fast` is false.
int check_table(const scribyte_options &o, const char *const *table, PenIds *ids,
                uint8_t *id_of, bool *fast) {
  if (static_cast<size_t>(o.width) > kTableRuns) return EINVAL;
  *fast = ids != nullptr;
  for (int b = 0; b < 256; ++b) {
    if (table[b] == nullptr) return EINVAL;
    if (ids == nullptr) continue;
    // Tables repeat a few strings: one look-up for each stretch of one.
    const uint8_t id = b > 0 && table[b] == table[b - 1] ? id_of[b - 1] : ids->id(table[b]);
    if (id == 0) return EINVAL;
    *fast = *fast && PenIds::short_id(id);
    id_of[b] = id;
  }
  return 0;
}

// The runs of n bytes drawn from a table: one where the string differs
// from the one before (`in_force` at the first byte). No branch on the
// strings, which for byte classes change at random: every byte writes the
// slot after the runs, and a change keeps it.
size_t table_runs(const unsigned char *data, size_t n, const char *const *table,
                  const char *in_force, scribyte_run *runs) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    const char *const s = table[data[i]];
    runs[count] = scribyte_run{i, s};
    count += s != in_force;
    in_force = s;
  }
  return count;
}

// Lines from a table, a few rows at a time: full rows of short strings
// straight from their bytes where squeeze cannot take one of them (no row
// repeats the one before in its bytes, and none is held back); any other
// rows through their runs, as a window of their own. Out of line, as are
// the moves': their runs take stack space a window of runs does not need.
template <typename Writer>
__attribute__((noinline)) void draw_table_lines(State &st, Output &out, const unsigned char *data, size_t n,
                      const char *const *table, bool last, PenIds &ids,
                      const uint8_t *id_of, bool fast) {
  const size_t w = static_cast<size_t>(st.options.width);
  const bool squeeze = (st.options.flags & SCRIBYTE_SQUEEZE) != 0;
  Writer lines(out, static_cast<int64_t>(w), (st.options.flags & SCRIBYTE_PLAIN) == 0, ids);
  fast = fast && lines.takes_table();
  const size_t step = kTableRuns / w * w;
  scribyte_run runs[kTableRuns];
  size_t at = 0;
  do {
    const size_t end = n - at < step ? n : at + step;
    const size_t rows = (end - at) / w;
    bool direct = fast && rows * w == end - at && rows > 0 && !st.held;
    if (direct && squeeze) {
      const unsigned char *before =
          st.have_prev && st.prev_len == static_cast<int64_t>(w) ? st.kept_bytes() : nullptr;
      for (size_t r = 0; r < rows && direct; ++r) {
        const unsigned char *row = data + at + r * w;
        if (r > 0) before = row - w;
        direct = before == nullptr ||
                 (w >= 8 ? !same_bytes(row, before, w) : memcmp(row, before, w) != 0);
      }
    }
    if (direct) {
      lines.put_table_rows(data + at, rows, id_of, st.options.offset + st.position);
      const unsigned char *row = data + end - w;
      st.in_force = table[row[w - 1]];
      st.have_prev = true;
      st.squeezing = false;
      if (squeeze && !(last && end == n)) {
        // The last row, kept as the row before the next one.
        memcpy(st.kept_bytes(), row, w);
        st.prev_len = static_cast<int64_t>(w);
        st.prev_first = table[row[0]];
        st.prev_nruns = table_runs(row + 1, w - 1, table, st.prev_first, st.kept_runs());
        for (size_t i = 0; i < st.prev_nruns; ++i) ++st.kept_runs()[i].offset;
      }
    } else {
      const size_t nruns = table_runs(data + at, end - at, table, st.in_force, runs);
      draw_lines<Writer>(st, out, data + at, end - at, runs, nruns, last && end == n, ids);
    }
    st.position += end - at;
    at = end;
  } while (at < n && !out.failed());
}

// The moves from a table: a few rows at a time, through their runs.
__attribute__((noinline)) void draw_table_moves(State &st, Output &out, const unsigned char *data, size_t n,
                      const char *const *table, bool last) {
  const size_t w = static_cast<size_t>(st.options.width);
  const size_t step = kTableRuns / w * w;
  scribyte_run runs[kTableRuns];
  size_t at = 0;
  do {
    const size_t end = n - at < step ? n : at + step;
    const size_t nruns = table_runs(data + at, end - at, table, st.in_force, runs);
    draw_moves(st, out, data + at, end - at, runs, nruns, last && end == n);
    st.position += end - at;
    at = end;
  } while (at < n && !out.failed());
}

// A window from runs, or from a table when `table` is not null.
int draw_window(State &st, const void *data, size_t size,
                const scribyte_run *runs, size_t nruns, const char *const *table,
                bool last, scribyte_sink *sink) {
  if (int err = check_sink(sink)) return err;
  if (st.magic != kReady) return EINVAL;
  const scribyte_options &o = st.options;
  if (data == nullptr && size != 0) return EINVAL;
  if (!last && size % static_cast<size_t>(o.width) != 0) return EINVAL;
  // The moves form checks no string's SGR.
  PenIds *ids = o.form != SCRIBYTE_MOVES ? &st.caches().ids : nullptr;
  uint8_t id_of[256];
  bool fast = false;
  if (table != nullptr) {
    if (int err = check_table(o, table, ids, id_of, &fast)) return err;
  } else if (int err = check_runs(o, runs, nruns, ids)) {
    return err;
  }
  if (o.form == SCRIBYTE_MOVES) {
    if (size > static_cast<size_t>(INT_MAX) - st.position) return EOVERFLOW;
  } else if (size > 0 &&
             (st.position > UINT64_MAX - o.offset ||
              size - 1 > UINT64_MAX - o.offset - st.position)) {
    return EOVERFLOW;
  }

  DrawSink out_sink(*sink);
  if (sink->stream != nullptr) flockfile(sink->stream);
  {
    Output out(out_sink);
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    const uint64_t position = st.position;
    const bool html = o.form == SCRIBYTE_HTML;
    if (html && !st.html_open) put_html_head(out, (o.flags & SCRIBYTE_PLAIN) == 0);
    st.html_open = html;
    if (table != nullptr && o.form == SCRIBYTE_MOVES)
      draw_table_moves(st, out, bytes, size, table, last);
    else if (table != nullptr && html)
      draw_table_lines<HtmlWriter>(st, out, bytes, size, table, last, *ids, id_of, fast);
    else if (table != nullptr)
      draw_table_lines<LineWriter>(st, out, bytes, size, table, last, *ids, id_of, fast);
    else if (o.form == SCRIBYTE_MOVES)
      draw_moves(st, out, bytes, size, runs, nruns, last);
    else if (html)
      draw_lines<HtmlWriter>(st, out, bytes, size, runs, nruns, last, *ids);
    else
      draw_lines<LineWriter>(st, out, bytes, size, runs, nruns, last, *ids);
    if (html && last) put_html_tail(out);
    out.drain();
    st.position = position;  // the table's pieces count their own
  }
  if (sink->stream != nullptr) funlockfile(sink->stream);
  st.position += size;
  if (last) st.magic = kDone;
  return out_sink.result();
}

// Everything but the caches: a state made anew has none yet.
void set_up(State &st, const scribyte_options &o) {
  memset(&st, 0, offsetof(State, home));
  st.home = nullptr;
  st.magic = kReady;
  st.options = o;
  st.in_force = kDefaultAttr;
}

}  // namespace

extern "C" {

int scribyte_draw(const struct scribyte_options *options, const void *data,
                  size_t size, const struct scribyte_run *runs, size_t nruns,
                  struct scribyte_sink *sink) {
  if (int err = check_options(options)) return err;
  // One call keeps no row between windows: the head and the caches.
  struct {
    State st;
    unsigned char caches[kCacheRoom];
  } room;
  set_up(room.st, *options);
  return draw_window(room.st, data, size, runs, nruns, nullptr, true, sink);
}

size_t scribyte_bound(const struct scribyte_options *options, size_t size,
                      const struct scribyte_run *runs, size_t nruns) {
  if (check_options(options) != 0) return 0;
  const scribyte_options &o = *options;
  const uint64_t w = static_cast<uint64_t>(o.width);
  // Saturating arithmetic: past SIZE_MAX the bound is SIZE_MAX.
  size_t total = 0;
  bool over = false;
  auto add = [&](uint64_t a) {
    if (a > SIZE_MAX - total) over = true;
    else total += static_cast<size_t>(a);
  };
  auto mul = [&](uint64_t a, uint64_t b) -> uint64_t {
    if (a != 0 && b > UINT64_MAX / a) {
      over = true;
      return 0;
    }
    return a * b;
  };
  size_t longest = literal_size(kDefaultAttr);
  uint64_t strings = 0;  // the runs' strings, with a reset each
  for (size_t i = 0; i < nruns; ++i) {
    const size_t n = runs != nullptr && runs[i].attr != nullptr ? strlen(runs[i].attr) : 0;
    if (n > longest) longest = n;
    strings += n + literal_size(kReset);
  }
  const uint64_t rows = size / w + (size % w != 0);  // size + w - 1 may wrap
  if (o.form == SCRIBYTE_HTML) {
    // The block's head and tail; a line: its pairs and characters (a
    // character as a reference of up to 5 bytes), its fixed pieces and
    // two spans of the string in force; every run two spans more.
    size_t open = html_open_size(kDefaultAttr);
    uint64_t spans = 0;
    for (size_t i = 0; i < nruns; ++i) {
      const size_t n = runs != nullptr && runs[i].attr != nullptr ? html_open_size(runs[i].attr) : 0;
      if (n > open) open = n;
      spans += n + literal_size(kSpanClose);
    }
    add(literal_size(kHtmlStyle) + literal_size(kHtmlOpen) + literal_size(kHtmlClose));
    add(mul(rows, 8 * w + html_row_bound(2, open)));
    add(mul(2, spans));
  } else if (o.form == SCRIBYTE_MOVES) {
    // A cell: two moves of at most 20 digits, the string twice, the pair,
    // the blank and the character; a row: its header, frame and end.
    add(mul(size, 2 * (kMovePrefix + 21) + 2 * longest + 4));
    add(mul(rows, kHeaderSize + 2 * (kMovePrefix + 21) + 64));
    add(kMovePrefix + 21 + literal_size(kReset));
  } else {
    // A line: its 4w + 16 cells and 8 more digits at most, its fixed
    // sequences and the string in force written twice; every run at most
    // twice more.
    add(mul(rows, 4 * w + 16 + 8 + 64 + 2 * (longest + literal_size(kReset))));
    add(mul(2, strings));
  }
  return over ? SIZE_MAX : total;
}

size_t scribyte_state_size(const struct scribyte_options *options) {
  if (check_options(options) != 0) return 0;
  return state_size(*options);
}

int scribyte_begin(void *state, size_t size, const struct scribyte_options *options) {
  if (int err = check_options(options)) return err;
  if (state == nullptr || reinterpret_cast<uintptr_t>(state) % alignof(State) != 0)
    return EINVAL;
  const size_t needed = state_size(*options);
  if (needed == 0 || size < needed) return EINVAL;
  set_up(*static_cast<State *>(state), *options);
  return 0;
}

int scribyte_restart(void *state, uint64_t offset) {
  if (state == nullptr || reinterpret_cast<uintptr_t>(state) % alignof(State) != 0)
    return EINVAL;
  State &st = *static_cast<State *>(state);
  if (st.magic != kReady && st.magic != kDone) return EINVAL;
  scribyte_options o = st.options;
  o.offset = offset;
  if (check_options(&o) != 0) return EINVAL;  // the moves form counts from 0
  const void *home = st.home;
  set_up(st, o);
  st.home = home;
  return 0;
}

int scribyte_window(void *state, const void *data, size_t size,
                    const struct scribyte_run *runs, size_t nruns, int last,
                    struct scribyte_sink *sink) {
  if (state == nullptr || reinterpret_cast<uintptr_t>(state) % alignof(State) != 0)
    return EINVAL;
  return draw_window(*static_cast<State *>(state), data, size, runs, nruns, nullptr,
                     last != 0, sink);
}

int scribyte_window_table(void *state, const void *data, size_t size,
                          const char *const table[256], int last,
                          struct scribyte_sink *sink) {
  if (state == nullptr || reinterpret_cast<uintptr_t>(state) % alignof(State) != 0 ||
      table == nullptr)
    return EINVAL;
  return draw_window(*static_cast<State *>(state), data, size, nullptr, 0, table,
                     last != 0, sink);
}

}  // extern "C"
