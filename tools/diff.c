/* SPDX-License-Identifier: MIT */
#include "diff.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "draw.h"
#include "util.h"

enum { A = 0, B = 1 };
enum { DIFFERS = 1, ONLY_ONE = 2 }; /* flags of a byte in a row */

static int put(struct diff *d, const void *bytes, size_t n) {
  if (d->err == 0 && n > 0) d->err = d->c.write(d->c.ctx, bytes, n);
  return d->err;
}

static int put_str(struct diff *d, const char *s) { return put(d, s, strlen(s)); }

static void *grow(void *p, size_t *cap, size_t need, size_t size) {
  if (*cap >= need) return p;
  size_t n = *cap == 0 ? 64 : *cap;
  while (n < need) n *= 2;
  *cap = n;
  return xrealloc(p, n * size);
}

static struct scribyte_options line_options(const struct diff *d, uint64_t offset);

void diff_init(struct diff *d, const struct diff_config *config) {
  memset(d, 0, sizeof *d);
  d->c = *config;
  if (d->c.mark == NULL) d->c.mark = DIFF_MARK;
  d->mark_len = strlen(d->c.mark);
  d->tail_side = -1;
  d->flags = xmalloc((size_t)d->c.width);
  const struct scribyte_options o = line_options(d, 0);
  const size_t size = scribyte_state_size(&o);
  for (int s = 0; s < 2 && size > 0; ++s) {
    d->row_state[s] = xmalloc(size);
    if (scribyte_begin(d->row_state[s], size, &o) != 0) {
      free(d->row_state[s]);
      d->row_state[s] = NULL;
    }
  }
}

void diff_free(struct diff *d) {
  for (int s = 0; s < 2; ++s) {
    for (size_t i = 0; i < d->marked[s].count; ++i) free(d->marked[s].by_id[i]);
    free(d->marked[s].by_id);
  }
  free(d->tail_state);
  free(d->row_state[A]);
  free(d->row_state[B]);
  free(d->runs);
  free(d->line);
  free(d->flags);
  memset(d, 0, sizeof *d);
}

int diff_found(const struct diff *d) {
  return d->differing > 0 || d->length[A] != d->length[B];
}

static const char *base_attr(struct diff *d, int side, uint32_t id) {
  const struct diff_side *s = side == A ? &d->c.a : &d->c.b;
  const size_t known = sizeof d->known[side] / sizeof d->known[side][0];
  if (s->attr_of == NULL) return SCRIBYTE_DEFAULT_ATTR;
  if (id >= known) return s->attr_of(s->ctx, id);
  if (d->known[side][id] == NULL) d->known[side][id] = s->attr_of(s->ctx, id);
  return d->known[side][id];
}

/* A byte's own string, then the mark's: the mark's parameters win where
   they set the same thing, the rest of the byte's rendition shows. */
static const char *marked_attr(struct diff *d, int side, uint32_t id) {
  struct diff_marked *m = &d->marked[side];
  if (id >= m->count) {
    size_t count = m->count;
    m->by_id = grow(m->by_id, &count, (size_t)id + 1, sizeof *m->by_id);
    memset(m->by_id + m->count, 0, (count - m->count) * sizeof *m->by_id);
    m->count = count;
  }
  if (m->by_id[id] == NULL) {
    const char *base = base_attr(d, side, id);
    const size_t n = strlen(base);
    char *s = xmalloc(n + d->mark_len + 1);
    memcpy(s, base, n);
    memcpy(s + n, d->c.mark, d->mark_len + 1);
    m->by_id[id] = s;
  }
  return m->by_id[id];
}

static struct scribyte_options line_options(const struct diff *d, uint64_t offset) {
  struct scribyte_options o;
  o.width = d->c.width;
  o.form = SCRIBYTE_LINES;
  o.flags = d->c.colour ? 0u : SCRIBYTE_PLAIN;
  o.offset = offset;
  return o;
}

/* The runs of n bytes: where the string changes. flags may be NULL. */
static size_t make_runs(struct diff *d, int side, const uint32_t *ids,
                        const unsigned char *flags, size_t n) {
  const char *prev = NULL;
  size_t count = 0;
  if (!d->c.colour) return 0;
  d->runs = grow(d->runs, &d->runs_cap, n, sizeof *d->runs);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t id = ids != NULL ? ids[k] : 0;
    const char *s = flags != NULL && (flags[k] & DIFFERS) ? marked_attr(d, side, id)
                                                          : base_attr(d, side, id);
    if (s != prev) {
      d->runs[count].offset = k;
      d->runs[count].attr = s;
      ++count;
      prev = s;
    }
  }
  return count;
}

/* The output, but for a line feed that ends what it is given: a row's
   line ends in its only line feed, the last byte of the last piece. */
static int put_but_line_feed(void *ctx, const char *bytes, size_t n) {
  struct diff *d = ctx;
  return put(d, bytes, n > 0 && bytes[n - 1] == '\n' ? n - 1 : n);
}

/* One row of one side into the output, with its line feed unless
   `joined` (A's row beside B's); returns 0 after an error. */
static int draw_row(struct diff *d, int side, const unsigned char *bytes,
                    const uint32_t *ids, size_t n, const unsigned char *flags,
                    uint64_t offset, int joined) {
  const size_t nruns = make_runs(d, side, ids, flags, n);
  struct scribyte_sink sink = joined ? scribyte_to_callback(put_but_line_feed, d)
                                     : scribyte_to_callback(d->c.write, d->c.ctx);
  int err = d->row_state[side] == NULL ? ENOMEM : d->err;
  if (err == 0) err = scribyte_restart(d->row_state[side], offset);
  if (err == 0)
    err = scribyte_window(d->row_state[side], bytes, n, d->runs, nruns, 1, &sink);
  if (err != 0 && d->err == 0) d->err = err;
  return d->err == 0;
}

/* "^^" under each pair that differs and "^" under its character; "++" and
   "+" under bytes of one side only. Blanks at the end are left out. */
static int put_markers(struct diff *d, uint64_t offset, size_t n) {
  const size_t w = (size_t)d->c.width;
  const size_t shift = (size_t)(draw_offset_digits(offset) - 8);
  const size_t columns = draw_row_columns(d->c.width, offset);
  static const char colour_on[] = "\033[1;31m", colour_off[] = "\033[0m";
  const unsigned char *const flags = d->flags; /* not reloaded past a store */
  size_t first = columns, end = 0;
  char *p;
  d->line = grow(d->line, &d->line_cap, columns + sizeof colour_on + sizeof colour_off, 1);
  p = d->line + sizeof colour_on - 1;
  memset(p, ' ', columns);
  for (size_t k = 0; k < n; ++k) {
    const char c = flags[k] & DIFFERS ? '^' : flags[k] & ONLY_ONE ? '+' : 0;
    const size_t pair = 12 + shift + 3 * k, ch = 3 * w + 14 + shift + k;
    if (c == 0) continue;
    p[pair] = p[pair + 1] = p[ch] = c;
    if (pair < first) first = pair;
    end = ch + 1;
  }
  if (!d->c.colour) {
    p[end] = '\n';
    return put(d, p, end + 1);
  }
  /* The blanks before the first mark stay outside the colour. */
  memmove(d->line, p, first);
  memcpy(d->line + first, colour_on, sizeof colour_on - 1);
  memcpy(p + end, colour_off, sizeof colour_off - 1);
  p[end + sizeof colour_off - 1] = '\n';
  return put(d, d->line, end + sizeof colour_on - 1 + sizeof colour_off);
}

static void show_star(struct diff *d) {
  if (d->star_pending) put(d, "*\n", 2);
  d->star_pending = 0;
}

/* A row shown for both sides: side by side on one line, else stacked. */
static void put_pair(struct diff *d, const unsigned char *a, const uint32_t *ids_a,
                     size_t la, const unsigned char *b, const uint32_t *ids_b,
                     size_t lb, const unsigned char *flags, uint64_t offset) {
  if (!draw_row(d, A, a, ids_a, la, flags, offset, d->c.side_by_side)) return;
  if (d->c.side_by_side) put(d, "  ", 2);
  draw_row(d, B, b, ids_b, lb, flags, offset, 0);
}

/* A row in which the two differ (in bytes, or in length). */
static void show_difference(struct diff *d, const unsigned char *a,
                            const uint32_t *ids_a, size_t la,
                            const unsigned char *b, const uint32_t *ids_b,
                            size_t lb, uint64_t row) {
  const size_t common = la < lb ? la : lb, longer = la < lb ? lb : la;
  /* In locals: the flags' stores could change any field for the compiler. */
  unsigned char *const flags = d->flags;
  uint64_t differing = d->differing, nruns = d->nruns;
  int in_run = d->in_run;
  for (size_t k = 0; k < common; ++k) {
    const int differs = a[k] != b[k];
    flags[k] = differs ? DIFFERS : 0;
    if (differs) {
      if (differing++ == 0) d->first = row + k;
      nruns += !in_run;
    }
    in_run = differs;
  }
  memset(flags + common, ONLY_ONE, longer - common);
  d->differing = differing;
  d->nruns = nruns;
  d->in_run = in_run;
  show_star(d);
  put_pair(d, a, ids_a, la, b, ids_b, lb, d->flags, d->c.offset + row);
  if (!d->c.side_by_side) put_markers(d, d->c.offset + row, longer);
  d->drawn = 1;
}

/* Equal rows: a "*" for the run of them, or each drawn. */
static void show_equal(struct diff *d, const unsigned char *a, const uint32_t *ids_a,
                       const unsigned char *b, const uint32_t *ids_b, size_t n,
                       uint64_t row) {
  const size_t w = (size_t)d->c.width;
  if (n == 0) return;
  d->in_run = 0;
  if (d->c.squeeze) {
    d->star_pending = 1;
    return;
  }
  for (size_t at = 0; at < n && d->err == 0; at += w) {
    const size_t len = n - at < w ? n - at : w;
    const uint32_t *ia = ids_a != NULL ? ids_a + at : NULL;
    const uint32_t *ib = ids_b != NULL ? ids_b + at : NULL;
    if (d->c.side_by_side) {
      put_pair(d, a + at, ia, len, b + at, ib, len, NULL, d->c.offset + row + at);
    } else {
      draw_row(d, A, a + at, ia, len, NULL, d->c.offset + row + at, 0);
    }
  }
  d->drawn = 1;
}

/* The tail's lines, side by side on B's side: blanks in front of each. */
static int tail_write(void *ctx, const char *bytes, size_t n) {
  struct diff *d = ctx;
  static const char blanks[64] = "                                                               ";
  while (n > 0 && d->err == 0) {
    const char *nl;
    size_t len;
    if (d->tail_line_start) {
      for (size_t left = d->tail_prefix; left > 0 && d->err == 0;) {
        const size_t k = left < sizeof blanks ? left : sizeof blanks;
        put(d, blanks, k);
        left -= k;
      }
      d->tail_line_start = 0;
    }
    nl = memchr(bytes, '\n', n);
    len = nl != NULL ? (size_t)(nl - bytes) + 1 : n;
    put(d, bytes, len);
    d->tail_line_start = nl != NULL;
    bytes += len;
    n -= len;
  }
  return d->err;
}

static void tail_window(struct diff *d, const unsigned char *bytes, size_t n,
                        size_t nruns, int last) {
  struct scribyte_sink sink = d->tail_prefix > 0
                                  ? scribyte_to_callback(tail_write, d)
                                  : scribyte_to_callback(d->c.write, d->c.ctx);
  const int err = scribyte_window(d->tail_state, bytes, n, d->runs, nruns, last, &sink);
  if (err != 0 && d->err == 0) d->err = err;
}

/* Rows that only one input reaches, from `row` on, as the tool draws a
   dump. */
static void show_tail(struct diff *d, int side, const unsigned char *bytes,
                      const uint32_t *ids, size_t n, uint64_t row, int last) {
  size_t nruns;
  int err;
  if (d->tail_side < 0) {
    struct scribyte_options o = line_options(d, d->c.offset + row);
    size_t size;
    if (d->c.squeeze) o.flags |= SCRIBYTE_SQUEEZE;
    size = scribyte_state_size(&o);
    d->tail_state = xmalloc(size);
    err = scribyte_begin(d->tail_state, size, &o);
    if (err != 0) {
      if (d->err == 0) d->err = err;
      return;
    }
    d->tail_side = side;
    d->tail_prefix = side == B && d->c.side_by_side
                         ? draw_row_columns(d->c.width, d->c.offset + row) + 2
                         : 0;
    d->tail_line_start = 1;
    show_star(d);
    put_str(d, "only in ");
    put_str(d, side == A ? d->c.a.name : d->c.b.name);
    put_str(d, ":\n");
    d->drawn = 1;
  }
  if (d->err != 0) return;
  nruns = make_runs(d, side, ids, NULL, n);
  tail_window(d, bytes, n, nruns, last);
}

/* The index of the first byte in which a and b differ, or n. */
static size_t first_difference(const unsigned char *a, const unsigned char *b,
                               size_t n) {
  size_t i = 0;
  enum { BLOCK = 4096 };
  while (n - i >= BLOCK && memcmp(a + i, b + i, BLOCK) == 0) i += BLOCK;
  /* Eight bytes a step; the first byte that differs is found in the
     word that does. */
  for (; n - i >= 8; i += 8) {
    uint64_t x, y;
    memcpy(&x, a + i, 8);
    memcpy(&y, b + i, 8);
    if (x != y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      return i + (size_t)__builtin_clzll(x ^ y) / 8;
#else
      return i + (size_t)__builtin_ctzll(x ^ y) / 8;
#endif
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

int diff_window(struct diff *d, const unsigned char *a, const uint32_t *ids_a,
                size_t na, const unsigned char *b, const uint32_t *ids_b,
                size_t nb, int last) {
  const size_t w = (size_t)d->c.width;
  const size_t n = na > nb ? na : nb, common = na < nb ? na : nb;
  size_t p = 0, q;

  if (d->err != 0) return d->err;
  if (d->done) return d->err = EINVAL;
  d->length[A] += na;
  d->length[B] += nb;

  q = first_difference(a, b, common);
  while (p < n && d->err == 0) {
    const size_t la = na > p ? (na - p < w ? na - p : w) : 0;
    const size_t lb = nb > p ? (nb - p < w ? nb - p : w) : 0;
    size_t equal_rows;
    if (la == 0 || lb == 0) {
      const int side = la == 0 ? B : A;
      show_tail(d, side, (side == A ? a : b) + p,
                side == A ? (ids_a != NULL ? ids_a + p : NULL)
                          : (ids_b != NULL ? ids_b + p : NULL),
                n - p, d->at + p, last);
      p = n;
      break;
    }
    /* Whole rows before the next difference are equal; so is a short last
       row of both that it does not reach. */
    equal_rows = (q - p) / w;
    if (equal_rows == 0 && la == lb && q >= p + la) equal_rows = 1;
    if (equal_rows > 0) {
      size_t len = equal_rows * w;
      if (len > n - p) len = n - p;
      show_equal(d, a + p, ids_a != NULL ? ids_a + p : NULL, b + p,
                 ids_b != NULL ? ids_b + p : NULL, len, d->at + p);
      p += len;
      continue;
    }
    show_difference(d, a + p, ids_a != NULL ? ids_a + p : NULL, la, b + p,
                    ids_b != NULL ? ids_b + p : NULL, lb, d->at + p);
    p += w;
    if (p < common && q < p) q = p + first_difference(a + p, b + p, common - p);
  }
  /* A tail begun in a window before ends with the last one, even empty. */
  if (last && d->tail_side >= 0 && n == 0 && d->err == 0)
    tail_window(d, NULL, 0, 0, 1);
  d->at += n;
  if (last) d->done = 1;
  return d->err;
}

static void put_offset(struct diff *d, uint64_t offset) {
  char text[24];
  snprintf(text, sizeof text, "0x%08" PRIX64, offset);
  put_str(d, text);
}

static void put_count(struct diff *d, uint64_t n, const char *one, const char *many) {
  char text[24];
  snprintf(text, sizeof text, "%" PRIu64 " ", n);
  put_str(d, text);
  put_str(d, n == 1 ? one : many);
}

int diff_finish(struct diff *d) {
  const uint64_t la = d->length[A], lb = d->length[B];
  if (d->err != 0) return d->err;
  if (!diff_found(d)) {
    put_str(d, d->c.a.name);
    put_str(d, " and ");
    put_str(d, d->c.b.name);
    put_str(d, " are equal (");
    put_count(d, la, "byte", "bytes");
    return put_str(d, ")\n");
  }
  show_star(d);
  if (d->differing > 0) {
    put_count(d, d->differing, "byte differs", "bytes differ");
    put_str(d, " in ");
    put_count(d, d->nruns, "run, at ", "runs, the first at ");
    put_offset(d, d->c.offset + d->first);
  } else {
    put_str(d, "no byte differs");
  }
  if (la != lb) {
    put_str(d, d->differing > 0 ? "; " : ", but ");
    put_str(d, la > lb ? d->c.a.name : d->c.b.name);
    put_str(d, " has ");
    put_count(d, la > lb ? la - lb : lb - la, "more byte", "more bytes");
    put_str(d, (la > lb ? la - lb : lb - la) == 1 ? ", at " : ", from ");
    put_offset(d, d->c.offset + (la < lb ? la : lb));
  }
  return put_str(d, "\n");
}
