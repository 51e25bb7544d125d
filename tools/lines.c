/*
 * The line writer (see lines.h for what it reads and writes).
 */
#define _GNU_SOURCE 1

#include "lines.h"

#include <string.h>
#include <sys/types.h>

#include "util.h"

#define ESC 0x1B
#define ONES 0x0101010101010101u /* a byte value times this: in every byte */

/* Up to 16 bytes, compared with two word loads where 16 bytes can be read. */
struct pattern {
  unsigned char bytes[16];
  uint64_t mask[2];
  unsigned len;
};

/* The masks that keep the first len (at most 16) bytes of two words
   loaded from memory. */
static void length_mask(uint64_t mask[2], size_t len) {
  unsigned char bytes[16] = {0};
  memset(bytes, 0xFF, len);
  memcpy(&mask[0], bytes, 8);
  memcpy(&mask[1], bytes + 8, 8);
}

static void make_pattern(struct pattern *pt, const void *bytes, size_t len) {
  memset(pt, 0, sizeof *pt);
  memcpy(pt->bytes, bytes, len);
  pt->len = (unsigned)len;
  length_mask(pt->mask, len);
}

static inline uint64_t load8(const void *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

static inline int matches(const unsigned char *p, const unsigned char *end,
                          const struct pattern *pt) {
  if (end - p >= 16)
    return (((load8(p) ^ load8(pt->bytes)) & pt->mask[0]) |
            ((load8(p + 8) ^ load8(pt->bytes + 8)) & pt->mask[1])) == 0;
  return (size_t)(end - p) >= pt->len && memcmp(p, pt->bytes, pt->len) == 0;
}

/* A rendition as the SGR bytes written after the row's restore. */
struct pen {
  unsigned char *bytes;
  size_t len;
  char *seq;              /* what sets it on a line, from any rendition */
  size_t seq_len;
};

/* The checks that a string of free_template_row's is one SGR sequence of
   its length, by words. */
struct sgr_form {
  uint64_t mask[2]; /* keeps the string's bytes of two words */
  /* The string's bits that its form fixes, and what they must be. */
  uint64_t keep[2], expect[2];
};

static void make_sgr_form(struct sgr_form *f, size_t len) {
  /* ESC, '[', parameter bytes (0x20 to 0x3F: 0x20 in their top three
     bits) and 'm'. */
  unsigned char keep[16] = {0}, expect[16] = {0};
  keep[0] = keep[1] = keep[len - 1] = 0xFF;
  expect[0] = ESC;
  expect[1] = '[';
  expect[len - 1] = 'm';
  for (size_t i = 2; i + 1 < len; ++i) {
    keep[i] = 0xE0;
    expect[i] = 0x20;
  }
  for (size_t i = 0; i < 2; ++i) {
    f->keep[i] = load8(keep + 8 * i);
    f->expect[i] = load8(expect + 8 * i);
  }
  length_mask(f->mask, len);
}

/* Non-zero unless word, a string loaded with f->mask, has f's form. */
static inline uint64_t sgr_wrong(const struct sgr_form *f, const uint64_t word[2]) {
  return ((word[0] & f->keep[0]) ^ f->expect[0]) | ((word[1] & f->keep[1]) ^ f->expect[1]);
}

/* A full row whose bytes all have one attribute string is the same
   stream from row to row but for its header digits, hex digits and
   characters: such a row is compared with the stream it must be, with
   those bytes masked, and its line is copied out of it. */
#define TEMPLATES 8
#define TEMPLATE_WIDTH 4096

struct template {
  unsigned char *attr;
  size_t attr_len;
  /* Each byte's attribute strings are left free (all attr_len bytes
     long), not those of attr. */
  int free_attrs;
  uint32_t pen;
  unsigned char *bytes; /* the row's stream, without its ending */
  unsigned char *mask;  /* 0xFF where a byte must be as in bytes */
  size_t len;
  uint32_t *pair_at; /* where byte k's hex digits are */
  uint32_t *char_at; /* where its character is */
  struct sgr_form form; /* with free_attrs: the form of its strings */
};

/* An attribute string of up to 16 bytes as two words, zero past its
   end: compared and copied without a call. */
struct short_attr {
  uint64_t word[2];
  uint32_t len;
  /* Whether a reset must go in front of it after another rendition: it
     is empty, or does not start from scratch itself. */
  uint32_t needs_reset;
};

struct row_byte {
  struct short_attr attr; /* the same in front of both of its cells */
  unsigned char pair[3];  /* its two hex digits and the space after */
  unsigned char ch;
  /* What a line writes in front of each of its cells after the byte
     before's: the reset's bytes (0 or 4) and the string's (0 or all). */
  uint8_t reset_len, attr_len;
};

struct lines {
  struct out *out;
  enum lines_mode mode;
  FILE *stream;

  /* The part of a row that came before the end of a write. */
  unsigned char *carry;
  size_t carry_len, carry_cap;

  uint64_t offset; /* of the call's first row in the input */
  uint64_t row;    /* rows written in this call */
  int width;
  size_t ncols; /* 4w + 16 */

  /* The row being read: a character and a pen for every cell. */
  unsigned char *ch;
  uint32_t *pen;

  /* For each column, the move there ("ESC [ n C"), when the width is
     one for the templates. */
  struct pattern *move;
  size_t first_attr_at;
  unsigned char closing[40]; /* the call's closing, after the last row */
  size_t closing_len;

  struct pen *pens;
  size_t npens, pens_cap;
  uint32_t *slots; /* hash of pens: id + 1, 0 when free */
  size_t nslots;
  uint32_t last_pen;

  /* Rows drawn in one attribute string, by their attribute string. */
  struct template *templates[TEMPLATES];
  size_t next_template;
  int many_attrs; /* the last row was one for free_template_row */
  int grid_only;  /* lines_grid_only() */
  uint32_t frame_pen; /* the pen of the header and the frame */

  /* A full or short row read as the library lays one out, byte by byte:
     where each byte's attribute string, pair and character are. */
  struct row_byte *bytes;
  struct short_attr frame_attr, default_attr;
  unsigned char frame[40]; /* frame_text() of the width */
  size_t frame_len;

  unsigned char *scratch; /* a pen that is not one run of bytes */
  size_t scratch_len, scratch_cap;
};

static uint64_t hash_bytes(const unsigned char *p, size_t n) {
  uint64_t h = 1469598103934665603u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211u;
  return h;
}

/* Does an SGR string set its rendition from scratch (its first
   parameter 0 or empty)? Then it needs no reset in front of it. */
static int resets(const unsigned char *b, size_t n) {
  return n >= 3 && b[0] == ESC && b[1] == '[' &&
         (b[2] == 'm' || b[2] == ';' ||
          (b[2] == '0' && n >= 4 && (b[3] == ';' || b[3] == 'm')));
}

static uint32_t add_pen(struct lines *lw, const unsigned char *bytes, size_t n) {
  static const char reset[] = "\033[0m";
  struct pen *pen;
  if (lw->npens == lw->pens_cap) {
    lw->pens_cap = lw->pens_cap == 0 ? 16 : lw->pens_cap * 2;
    lw->pens = xrealloc(lw->pens, lw->pens_cap * sizeof *lw->pens);
  }
  pen = &lw->pens[lw->npens];
  pen->bytes = xmalloc(n + 1);
  memcpy(pen->bytes, bytes, n);
  pen->bytes[n] = 0;
  pen->len = n;
  if (resets(bytes, n)) {
    pen->seq = xmalloc(n);
    memcpy(pen->seq, bytes, n);
    pen->seq_len = n;
  } else {
    pen->seq = xmalloc(n + 4);
    memcpy(pen->seq, reset, 4);
    memcpy(pen->seq + 4, bytes, n);
    pen->seq_len = n + 4;
  }
  return (uint32_t)lw->npens++;
}

static void rehash(struct lines *lw) {
  free(lw->slots);
  lw->nslots = lw->nslots == 0 ? 64 : lw->nslots * 2;
  lw->slots = xcalloc(lw->nslots, sizeof *lw->slots);
  for (uint32_t id = 0; id < lw->npens; ++id) {
    size_t i = hash_bytes(lw->pens[id].bytes, lw->pens[id].len) & (lw->nslots - 1);
    while (lw->slots[i] != 0) i = (i + 1) & (lw->nslots - 1);
    lw->slots[i] = id + 1;
  }
}

/* The id of the pen with these bytes. */
static uint32_t intern(struct lines *lw, const unsigned char *bytes, size_t n) {
  const struct pen *last = &lw->pens[lw->last_pen];
  size_t i;
  uint32_t id;
  if (last->len == n && memcmp(last->bytes, bytes, n) == 0) return lw->last_pen;
  i = hash_bytes(bytes, n) & (lw->nslots - 1);
  for (; lw->slots[i] != 0; i = (i + 1) & (lw->nslots - 1)) {
    const struct pen *pen = &lw->pens[lw->slots[i] - 1];
    if (pen->len == n && memcmp(pen->bytes, bytes, n) == 0) {
      return lw->last_pen = lw->slots[i] - 1;
    }
  }
  id = add_pen(lw, bytes, n);
  lw->slots[i] = id + 1;
  if (2 * lw->npens > lw->nslots) rehash(lw);
  return lw->last_pen = id;
}

static void keep(unsigned char **buf, size_t *len, size_t *cap,
                 const void *bytes, size_t n) {
  if (*cap - *len < n) {
    size_t c = *cap == 0 ? 4096 : *cap;
    while (c - *len < n) c *= 2;
    *buf = xrealloc(*buf, c);
    *cap = c;
  }
  memcpy(*buf + *len, bytes, n);
  *len += n;
}

static size_t format_offset(char *s, uint64_t v) {
  static const char digits[] = "0123456789ABCDEF";
  size_t n = 8;
  while (n < 16 && (v >> (4 * n)) != 0) ++n;
  s[0] = '0';
  s[1] = 'x';
  for (size_t i = n; i > 0; --i, v >>= 4) s[1 + i] = digits[v & 15];
  s[2 + n] = ':';
  return n + 3;
}

/* Columns 0 to 10 hold the library's header, which counts from the call's
   buffer; the line shows the row's offset in the input instead. */
enum { HEADER_COLUMNS = 11 };

static void write_row(struct lines *lw) {
  struct out *o = lw->out;
  const unsigned char *ch = lw->ch;
  const uint32_t *pen = lw->pen;
  const size_t ncols = lw->ncols;
  char head[24];
  const size_t head_len =
      format_offset(head, lw->offset + lw->row * (uint64_t)lw->width);
  ++lw->row;
  if (lw->mode == LINES_PLAIN) {
    out_put(o, head, head_len);
    out_put(o, ch + HEADER_COLUMNS, ncols - HEADER_COLUMNS);
    out_put(o, "\n", 1);
    return;
  }
  /* A line starts, and the one before it ended, in the default
     rendition: from there a pen's own bytes set it. */
  uint32_t cur = 0;
  for (size_t c = 0; c < ncols;) {
    const uint32_t id = pen[c];
    size_t e = c + 1;
    while (e < ncols && pen[e] == id) ++e;
    if (id != cur) {
      if (cur == 0)
        out_put(o, lw->pens[id].bytes, lw->pens[id].len);
      else
        out_put(o, lw->pens[id].seq, lw->pens[id].seq_len);
      cur = id;
    }
    if (c == 0) {
      out_put(o, head, head_len);
      c = HEADER_COLUMNS;
      if (e <= c) continue;
    }
    out_put(o, ch + c, e - c);
    c = e;
  }
  if (cur != 0) out_put(o, "\033[0m", 4);
  out_put(o, "\n", 1);
}

/* The library's bytes of a row of w bytes from the header's colon to the
   frame's closing bar: the restore and move to the first separator, the
   separator, the move over the characters, the closing bar. */
static int frame_text(char *text, size_t size, size_t w) {
  return snprintf(text, size, ":\0338\033[%zuC\033[0;31m | \033[%zuC |", 3 * w + 11, w);
}

/* The stream of a full row of w bytes in attribute string attr, as the
   library draws it, to the last character. */
static struct template *make_template(struct lines *lw, const unsigned char *attr,
                                      size_t attr_len, int free_attrs) {
  const size_t w = (size_t)lw->width;
  struct template *t = xcalloc(1, sizeof *t);
  size_t cap = 0, mcap = 0, mlen = 0;
  char text[40];
  int n;
  t->attr = xmalloc(attr_len + 1);
  memcpy(t->attr, attr, attr_len);
  t->attr_len = attr_len;
  t->free_attrs = free_attrs;
  t->pen = attr_len == 0 || free_attrs ? 0 : intern(lw, attr, attr_len);
  if (free_attrs) make_sgr_form(&t->form, attr_len);
  t->pair_at = xmalloc(w * sizeof *t->pair_at);
  t->char_at = xmalloc(w * sizeof *t->char_at);
#define FIXED(str, size)                                      \
  do {                                                        \
    keep(&t->bytes, &t->len, &cap, (str), (size));             \
    while (mlen < t->len) keep(&t->mask, &mlen, &mcap, "\xFF", 1); \
  } while (0)
#define FREE(size)                                            \
  do {                                                        \
    for (size_t i_ = 0; i_ < (size); ++i_) {                  \
      keep(&t->bytes, &t->len, &cap, "?", 1);                  \
      keep(&t->mask, &mlen, &mcap, "\0", 1);                   \
    }                                                         \
  } while (0)
  FIXED("\0337\033[0;31m0x", 11);
  FREE(8);
  n = frame_text(text, sizeof text, w);
  FIXED(text, (size_t)n);
  for (size_t k = 0; k < w; ++k) {
    n = snprintf(text, sizeof text, "\0338\033[%zuC", 12 + 3 * k);
    FIXED(text, (size_t)n);
    if (free_attrs) FREE(attr_len);
    else FIXED((const char *)attr, attr_len);
    t->pair_at[k] = (uint32_t)t->len;
    FREE(2);
    FIXED(" ", 1);
    n = snprintf(text, sizeof text, "\0338\033[%zuC", 3 * w + 14 + k);
    FIXED(text, (size_t)n);
    if (free_attrs) FREE(attr_len);
    else FIXED((const char *)attr, attr_len);
    t->char_at[k] = (uint32_t)t->len;
    FREE(1);
  }
#undef FIXED
#undef FREE
  return t;
}

static void free_template(struct template *t) {
  if (t == NULL) return;
  free(t->attr);
  free(t->bytes);
  free(t->mask);
  free(t->pair_at);
  free(t->char_at);
  free(t);
}

/* Where a full row's first attribute string starts: after the header,
   the frame and the move to the first pair. */
static size_t first_attr_at(size_t w) {
  static const char first_move[] = "\0338\033[12C";
  char text[40];
  return 11 + 8 + (size_t)frame_text(text, sizeof text, w) + sizeof first_move - 1;
}

/* The SGR sequences at p, as one attribute string: its end. */
static const unsigned char *skip_sgr(const unsigned char *p, const unsigned char *end) {
  while (end - p >= 2 && p[0] == ESC && p[1] == '[') {
    const unsigned char *m = p + 2;
    while (m < end && *m >= 0x20 && *m <= 0x3F) ++m;
    if (m == end || *m != 'm') return NULL;
    p = m + 1;
  }
  return p;
}

/* The template of attribute string attr, or with free_attrs the one for
   strings of its length; or null. */
static struct template *find_template(const struct lines *lw, const unsigned char *attr,
                                      size_t len, int free_attrs) {
  for (size_t i = 0; i < TEMPLATES; ++i) {
    struct template *t = lw->templates[i];
    if (t != NULL && t->free_attrs == free_attrs && t->attr_len == len &&
        (free_attrs || memcmp(t->attr, attr, len) == 0))
      return t;
  }
  return NULL;
}

/* A new template, in place of the oldest. */
static struct template *new_template(struct lines *lw, const unsigned char *attr,
                                     size_t len, int free_attrs) {
  const size_t i = lw->next_template++ % TEMPLATES;
  free_template(lw->templates[i]);
  return lw->templates[i] = make_template(lw, attr, len, free_attrs);
}

/* Whether the 64 bytes at p differ from those at b where m has bits. */
static inline int block_differs(const unsigned char *p, const unsigned char *b,
                                const unsigned char *m) {
  unsigned char diff = 0;
  for (size_t j = 0; j < 64; ++j) diff |= (unsigned char)((p[j] ^ b[j]) & m[j]);
  return diff != 0;
}

/* Is the row the template's stream, but for its free bytes, and then
   the reset before the line feed or the call's closing? */
static int template_matches(const struct lines *lw, const struct template *t,
                            const unsigned char *p, const unsigned char *end) {
  const size_t len = (size_t)(end - p);
  if (len < t->len) return 0;
  {
    const unsigned char *tail = p + t->len;
    const size_t tail_len = len - t->len;
    if (!(tail_len == 4 && memcmp(tail, "\033[0m", 4) == 0) &&
        !(tail_len == lw->closing_len && memcmp(tail, lw->closing, tail_len) == 0))
      return 0;
  }
  {
    /* In blocks the compiler can do in vector registers; a stream of 64
       bytes or more ends on a block that overlaps the one before. */
    const unsigned char *b = t->bytes, *m = t->mask;
    size_t i = 0;
    for (; i + 64 <= t->len; i += 64)
      if (block_differs(p + i, b + i, m + i)) return 0;
    if (i > 0) return i == t->len || !block_differs(p + t->len - 64, b + t->len - 64, m + t->len - 64);
    uint64_t rest = 0;
    for (; i + 8 <= t->len; i += 8)
      rest |= (load8(p + i) ^ load8(b + i)) & load8(m + i);
    for (; i < t->len; ++i) rest |= (uint64_t)((p[i] ^ b[i]) & m[i]);
    return rest == 0;
  }
}

/* Writes the row's line if the row is a full one in one attribute
   string; returns 0 to leave it to read_row. */
static int template_row(struct lines *lw, const unsigned char *p,
                        const unsigned char *end) {
  const size_t w = (size_t)lw->width;
  const size_t len = (size_t)(end - p);
  const size_t at = lw->first_attr_at;
  const unsigned char *const a = p + at, *q;
  struct template *t;
  if (w > TEMPLATE_WIDTH || len < at + 8) return 0;
  /* The attribute string: the SGR sequences in front of the first pair. */
  if ((q = skip_sgr(a, end)) == NULL) return 0;
  t = find_template(lw, a, (size_t)(q - a), 0);
  if (t == NULL) {
    /* The frame's own rendition would merge with the bytes': not here. */
    const struct pen *frame = &lw->pens[lw->frame_pen];
    if (frame->len == (size_t)(q - a) && memcmp(frame->bytes, a, frame->len) == 0)
      return 0;
    t = new_template(lw, a, (size_t)(q - a), 0);
  }
  if (!template_matches(lw, t, p, end)) return 0;
  {
    struct out *o = lw->out;
    const struct pen *pen = &lw->pens[t->pen];
    const struct pen *frame = &lw->pens[lw->frame_pen];
    const struct pen *plain = &lw->pens[0];
    char head[24];
    const size_t head_len =
        format_offset(head, lw->offset + lw->row * (uint64_t)lw->width);
    unsigned char *line;
    const int colour = lw->mode == LINES_COLOUR;
    const size_t line_len =
        head_len + 1 + 3 * w + 2 + w + 2 + 1 +
        (colour ? frame->len + plain->seq_len + pen->len + frame->seq_len +
                      pen->seq_len + frame->seq_len + 4
                : 0);
    ++lw->row;
    line = out_reserve(o, line_len);
#define COPY(src, n)          \
  do {                        \
    memcpy(line, (src), (n)); \
    line += (n);              \
  } while (0)
    if (colour) COPY(frame->bytes, frame->len);
    COPY(head, head_len);
    if (colour) COPY(plain->seq, plain->seq_len);
    *line++ = ' ';
    if (colour) COPY(pen->bytes, pen->len);
    for (size_t k = 0; k < w; ++k) {
      memcpy(line, p + t->pair_at[k], 2);
      line[2] = ' ';
      line += 3;
    }
    if (colour) COPY(frame->seq, frame->seq_len);
    *line++ = '|';
    *line++ = ' ';
    if (colour) COPY(pen->seq, pen->seq_len);
    for (size_t k = 0; k < w; ++k) *line++ = p[t->char_at[k]];
    if (colour) COPY(frame->seq, frame->seq_len);
    *line++ = ' ';
    *line++ = '|';
    if (colour) COPY("\033[0m", 4);
    *line++ = '\n';
#undef COPY
    out_commit(o, line_len);
  }
  return 1;
}

static void make_short_attr(struct short_attr *sa, const unsigned char *b, size_t n) {
  unsigned char bytes[16] = {0};
  memcpy(bytes, b, n);
  sa->word[0] = load8(bytes);
  sa->word[1] = load8(bytes + 8);
  sa->len = (uint32_t)n;
  sa->needs_reset = n == 0 || !resets(b, n);
}

/* The 16 bytes at p, masked; those past end read as zero. */
static inline void load16(uint64_t word[2], const unsigned char *p,
                          const unsigned char *end, const uint64_t mask[2]) {
  if (end - p >= 16) {
    word[0] = load8(p) & mask[0];
    word[1] = load8(p + 8) & mask[1];
  } else {
    unsigned char bytes[16] = {0};
    memcpy(bytes, p, (size_t)(end - p));
    word[0] = load8(bytes) & mask[0];
    word[1] = load8(bytes + 8) & mask[1];
  }
}

/* Writing a line's runs: the rendition of the text written last, as the
   attribute string that set it (the default's is empty). */
struct run_writer {
  unsigned char *at;
  struct short_attr cur;
};

/* The next cells are in attribute string a: set it, unless it is the
   current one. From the default a string's own bytes set it; from another
   rendition, a reset goes first unless the string starts with one.
   Without a branch, as a class dump changes its string at random: the
   reset and the string's 16 bytes are stored always (the line has room
   past its end) and kept by how far the end moves. */
static inline void run_in(struct run_writer *rw, const struct short_attr *a) {
  const size_t other = (a->len != rw->cur.len) | (a->word[0] != rw->cur.word[0]) |
                       (a->word[1] != rw->cur.word[1]);
  /* From the default no reset is needed (and the empty string is never
     other than the default). */
  const size_t reset = other & a->needs_reset & (rw->cur.len != 0);
  memcpy(rw->at, "\033[0m", 4);
  rw->at += 4 * reset;
  memcpy(rw->at, a->word, 16);
  rw->at += other * a->len;
  rw->cur = *a;
}

/* A line's closing bar in the frame's rendition, the reset back to the
   default, and the line feed. */
static inline void end_line(struct run_writer *rw, const struct short_attr *frame) {
  run_in(rw, frame);
  memcpy(rw->at, " |", 2);
  rw->at += 2;
  if (rw->cur.len != 0) {
    memcpy(rw->at, "\033[0m", 4);
    rw->at += 4;
  }
  *rw->at++ = '\n';
}

/* The line of a row whose first n bytes are in lw->bytes. */
static void write_laid_out(struct lines *lw, size_t n) {
  const size_t w = (size_t)lw->width;
  struct row_byte *const rb = lw->bytes;
  struct out *o = lw->out;
  const struct short_attr *frame = &lw->frame_attr, *plain = &lw->default_attr;
  char head[24];
  const size_t head_len = format_offset(head, lw->offset + lw->row * (uint64_t)lw->width);
  /* Each cell's text and a reset and a string of 16 bytes in front of
     it, at most, and the frame's. */
  const size_t line_cap = head_len + (4 * w + 16) * 21 + 1;
  unsigned char *const line = out_reserve(o, line_cap);
  struct run_writer rw = {line, {{0, 0}, 0, 0}};
  ++lw->row;
  if (lw->mode != LINES_COLOUR) {
    memcpy(rw.at, head, head_len);
    rw.at += head_len;
    *rw.at++ = ' ';
    for (size_t k = 0; k < n; ++k, rw.at += 3) memcpy(rw.at, rb[k].pair, 3);
    memset(rw.at, ' ', 3 * (w - n));
    rw.at += 3 * (w - n);
    memcpy(rw.at, "| ", 2);
    rw.at += 2;
    for (size_t k = 0; k < n; ++k) *rw.at++ = rb[k].ch;
    memset(rw.at, ' ', w - n);
    rw.at += w - n;
    memcpy(rw.at, " |\n", 3);
    out_commit(o, (size_t)(rw.at + 3 - line));
    return;
  }
  /* Header and frame in the frame's rendition; the gap after the header,
     and where there is no byte, in the default. */
  run_in(&rw, frame);
  memcpy(rw.at, head, head_len);
  rw.at += head_len;
  run_in(&rw, plain);
  *rw.at++ = ' ';
  /* From the second byte on, both cells follow their byte before's in
     the same rendition: what goes in front of them is worked out once. */
  run_in(&rw, &rb[0].attr);
  memcpy(rw.at, rb[0].pair, 3);
  rw.at += 3;
  for (size_t k = 1; k < n; ++k) {
    const struct short_attr *a = &rb[k].attr, *before = &rb[k - 1].attr;
    const size_t other = (a->len != before->len) | (a->word[0] != before->word[0]) |
                         (a->word[1] != before->word[1]);
    const size_t reset = other & a->needs_reset & (before->len != 0);
    rb[k].reset_len = (uint8_t)(4 * reset);
    rb[k].attr_len = (uint8_t)(other * a->len);
    memcpy(rw.at, "\033[0m", 4);
    rw.at += rb[k].reset_len;
    memcpy(rw.at, a->word, 16);
    rw.at += rb[k].attr_len;
    memcpy(rw.at, rb[k].pair, 3);
    rw.at += 3;
  }
  rw.cur = rb[n - 1].attr;
  if (n < w) {
    /* The frame's space before its bar stays where no pair covers it. */
    run_in(&rw, plain);
    memset(rw.at, ' ', 3 * (w - n) - 1);
    rw.at += 3 * (w - n) - 1;
    run_in(&rw, frame);
    *rw.at++ = ' ';
  }
  run_in(&rw, frame);
  memcpy(rw.at, "| ", 2);
  rw.at += 2;
  run_in(&rw, &rb[0].attr);
  *rw.at++ = rb[0].ch;
  for (size_t k = 1; k < n; ++k) {
    memcpy(rw.at, "\033[0m", 4);
    rw.at += rb[k].reset_len;
    memcpy(rw.at, rb[k].attr.word, 16);
    rw.at += rb[k].attr_len;
    *rw.at++ = rb[k].ch;
  }
  rw.cur = rb[n - 1].attr;
  if (n < w) {
    run_in(&rw, plain);
    memset(rw.at, ' ', w - n);
    rw.at += w - n;
  }
  end_line(&rw, frame);
  out_commit(o, (size_t)(rw.at - line));
}

/* Writes the row's line if the row is laid out as the library draws a
   full or short row (header, frame, then each byte's pair and character,
   each cell behind its restore, move and attribute string, the same
   string for both), and returns 1; returns 0 to leave anything else to
   read_row. The line is the one read_row would write. */
static int laid_out_row(struct lines *lw, const unsigned char *p,
                        const unsigned char *end) {
  const size_t w = (size_t)lw->width;
  struct row_byte *const rb = lw->bytes;
  const unsigned char *q;
  size_t n = 0;
  if (w > TEMPLATE_WIDTH || (size_t)(end - p) < lw->first_attr_at + 16) return 0;
  /* The header (its digits count from the call; the line has its own)
     and the frame. */
  if (memcmp(p, "\0337\033[0;31m0x", 11) != 0 ||
      memcmp(p + 19, lw->frame, lw->frame_len) != 0)
    return 0;
  q = p + 19 + lw->frame_len;
  for (;; ++n) {
    const struct pattern *move;
    const unsigned char *a, *t;
    size_t alen;
    uint64_t mask[2], again[2];
    /* No byte's two cells fit in fewer bytes than the closing. */
    if ((size_t)(end - q) <= lw->closing_len) {
      /* The ending: the reset before the line feed, or the call's closing. */
      if ((end - q == 4 && memcmp(q, "\033[0m", 4) == 0) ||
          ((size_t)(end - q) == lw->closing_len &&
           memcmp(q, lw->closing, lw->closing_len) == 0))
        break;
      return 0;
    }
    if (n == w) return 0;
    move = &lw->move[12 + 3 * n];
    if (q[0] != ESC || q[1] != '8' || !matches(q + 2, end, move)) return 0;
    a = q + 2 + move->len;
    t = skip_sgr(a, end);
    alen = t == NULL ? 17 : (size_t)(t - a);
    if (alen > 16 || end - t < 4 || t[0] == ESC || t[1] == ESC || t[2] == ESC ||
        t[3] != ESC)
      return 0;
    length_mask(mask, alen);
    load16(rb[n].attr.word, a, end, mask);
    rb[n].attr.len = (uint32_t)alen;
    rb[n].attr.needs_reset = alen == 0 || !resets(a, alen);
    memcpy(rb[n].pair, t, 3);
    q = t + 3;
    move = &lw->move[3 * w + 14 + n];
    if (end - q < 2 || q[0] != ESC || q[1] != '8' || !matches(q + 2, end, move)) return 0;
    q += 2 + move->len;
    if ((size_t)(end - q) < alen + 2) return 0;
    load16(again, q, end, mask);
    if (again[0] != rb[n].attr.word[0] || again[1] != rb[n].attr.word[1] ||
        q[alen] == ESC || q[alen + 1] != ESC)
      return 0;
    rb[n].ch = q[alen];
    q += alen + 1;
  }
  if (n == 0) return 0;
  write_laid_out(lw, n);
  return 1;
}

/* resets() of a string free_template_row has checked, without its
   branches, as this runs for every byte: it starts from scratch as
   "ESC [ m", "ESC [ ;", "ESC [ 0 ;" or "ESC [ 0 m". */
static const unsigned char kSgrFresh[256] = {['m'] = 1, [';'] = 1, ['0'] = 2};

static inline uint32_t sgr_needs_reset(const unsigned char *a) {
  /* 1: its third byte makes it start from scratch; 2: so does its fourth,
     if that is a 1. */
  const unsigned third = kSgrFresh[a[2]];
  return !((third & 1) | ((third >> 1) & kSgrFresh[a[3]]));
}

/* The state of free_template_colour's pass over a row's bytes. */
struct colour_pass {
  unsigned char *h, *c; /* where the next pair's and character's pieces go */
  uint64_t before[2];   /* the string of the byte before */
  uint64_t wrong, others;
};

/* Bytes 1 to w - 1 of free_template_colour's row, with strings of one
   word (up to 8 bytes, as the class colours) or two. Built for each, so
   that the one-word loop has the registers it needs. */
static inline __attribute__((always_inline)) void colour_bytes(
    struct colour_pass *cp, const unsigned char *p, const unsigned char *end,
    const struct template *t, size_t w, const int two_words) {
  const size_t alen = t->attr_len;
  const struct sgr_form *const f = &t->form;
  /* Kept in locals, as the stores through h and c could alias anything
     the compiler would otherwise load again. */
  const uint32_t *const pair_at = t->pair_at, *const char_at = t->char_at;
  /* With one word, the second words are zero: constants for the loop. */
  const uint64_t mask0 = f->mask[0], mask1 = two_words ? f->mask[1] : 0;
  const uint64_t keep0 = f->keep[0], keep1 = two_words ? f->keep[1] : 0;
  const uint64_t expect0 = f->expect[0], expect1 = two_words ? f->expect[1] : 0;
  unsigned char *h = cp->h, *c = cp->c;
  uint64_t before0 = cp->before[0], before1 = two_words ? cp->before[1] : 0;
  uint64_t wrong = 0, others = 0;
  /* Both cells follow their byte before's in the same rendition, and no
     string is empty: a string other than the one before has a reset in
     front of it unless it starts with one. Every character cell but the
     last has 16 bytes after its string's start; the last is loaded with
     care. */
  for (size_t k = 1; k < w; ++k) {
    const unsigned char *a = p + pair_at[k] - alen;
    const unsigned char *ca = p + char_at[k] - alen;
    uint64_t word0 = load8(a) & mask0, word1 = 0, again0, again1 = 0;
    if (two_words) word1 = load8(a + 8) & mask1;
    if (k + 1 < w) {
      again0 = load8(ca) & mask0;
      if (two_words) again1 = load8(ca + 8) & mask1;
    } else {
      uint64_t again[2];
      load16(again, ca, end, f->mask);
      again0 = again[0];
      if (two_words) again1 = again[1];
    }
    wrong |= (again0 ^ word0) | (again1 ^ word1) | ((word0 & keep0) ^ expect0) |
             ((word1 & keep1) ^ expect1);
    {
      const size_t other = (word0 != before0) | (word1 != before1);
      const size_t reset_len = 4 * (other & sgr_needs_reset(a));
      const size_t attr_len = other * alen;
      others |= other;
      memcpy(h, "\033[0m", 4);
      memcpy(c, "\033[0m", 4);
      h += reset_len;
      c += reset_len;
      memcpy(h, &word0, 8);
      memcpy(c, &word0, 8);
      if (two_words) {
        memcpy(h + 8, &word1, 8);
        memcpy(c + 8, &word1, 8);
      }
      h += attr_len;
      c += attr_len;
      memcpy(h, p + pair_at[k], 4);
      h += 3;
      *c++ = p[char_at[k]];
    }
    before0 = word0;
    before1 = word1;
  }
  cp->h = h;
  cp->c = c;
  cp->before[0] = before0;
  cp->before[1] = before1;
  cp->wrong |= wrong;
  cp->others |= others;
}

/* free_template_row's line in colour, in one pass over the row: each
   byte's strings are checked and what goes in front of its two cells is
   written at once, the pairs from the line's start and the characters far
   enough behind them, to be moved up after the last pair. Nothing is
   committed unless every string is right. Returns as free_template_row. */
static int free_template_colour(struct lines *lw, const unsigned char *p,
                                const unsigned char *end, const struct template *t) {
  const size_t w = (size_t)lw->width, alen = t->attr_len;
  const struct sgr_form *const f = &t->form;
  struct out *o = lw->out;
  const struct short_attr *frame = &lw->frame_attr;
  char head[24];
  const size_t head_len = format_offset(head, lw->offset + lw->row * (uint64_t)w);
  /* The header and its runs take at most 63 bytes besides the offset, a
     byte's pair and what goes in front of it 23 (a reset, a string of up
     to 16 bytes, the pair), and its character 21; the ending 27. */
  unsigned char *const line = out_reserve(o, head_len + 64 + 44 * w + 16 + 27);
  unsigned char *const chars = line + head_len + 64 + 23 * w;
  struct run_writer rw = {line, {{0, 0}, 0, 0}};
  struct run_writer cw = {chars, *frame}; /* after the frame's "| " */
  struct short_attr first, last;
  struct colour_pass cp;
  run_in(&rw, frame);
  memcpy(rw.at, head, head_len);
  rw.at += head_len;
  run_in(&rw, &lw->default_attr);
  *rw.at++ = ' ';
  {
    const unsigned char *a = p + t->pair_at[0] - alen;
    uint64_t again[2];
    load16(first.word, a, end, f->mask);
    load16(again, p + t->char_at[0] - alen, end, f->mask);
    cp.wrong = (again[0] ^ first.word[0]) | (again[1] ^ first.word[1]) | sgr_wrong(f, first.word);
    first.len = (uint32_t)alen;
    first.needs_reset = sgr_needs_reset(a);
    run_in(&rw, &first);
    memcpy(rw.at, p + t->pair_at[0], 3);
    rw.at += 3;
    run_in(&cw, &first);
    *cw.at++ = p[t->char_at[0]];
  }
  cp.h = rw.at;
  cp.c = cw.at;
  cp.before[0] = first.word[0];
  cp.before[1] = first.word[1];
  cp.others = 0;
  if (alen <= 8)
    colour_bytes(&cp, p, end, t, w, 0);
  else
    colour_bytes(&cp, p, end, t, w, 1);
  if (cp.wrong != 0) return 0;
  ++lw->row;
  last.word[0] = cp.before[0];
  last.word[1] = cp.before[1];
  last.len = (uint32_t)alen;
  last.needs_reset = 0; /* not read: no string follows it */
  rw.at = cp.h;
  rw.cur = last;
  run_in(&rw, frame);
  memcpy(rw.at, "| ", 2);
  rw.at += 2;
  memmove(rw.at, chars, (size_t)(cp.c - chars));
  rw.at += cp.c - chars;
  rw.cur = last;
  end_line(&rw, frame);
  out_commit(o, (size_t)(rw.at - line));
  return cp.others != 0 ? 2 : 1;
}

/* The attribute strings of a full row that all have the length of its
   first (as the class colours do) are free bytes of one template: the
   row is compared with it at once, and each string is only checked to be
   one SGR sequence, the same in front of both of its byte's cells.
   Returns 2 when the row has more than one string, 1 when it has one, 0
   to leave the row to laid_out_row. */
static int free_template_row(struct lines *lw, const unsigned char *p,
                             const unsigned char *end) {
  const size_t w = (size_t)lw->width;
  const size_t at = lw->first_attr_at;
  struct row_byte *const rb = lw->bytes;
  struct template *t;
  const unsigned char *q;
  size_t alen;
  uint64_t others = 0;
  if (w > TEMPLATE_WIDTH || (size_t)(end - p) < at + 8) return 0;
  q = skip_sgr(p + at, end);
  if (q == NULL || q - (p + at) < 3 || q - (p + at) > 16) return 0;
  alen = (size_t)(q - (p + at));
  t = find_template(lw, p + at, alen, 1);
  if (t == NULL) t = new_template(lw, p + at, alen, 1);
  if (!template_matches(lw, t, p, end)) return 0;
  if (lw->mode == LINES_COLOUR) return free_template_colour(lw, p, end, t);
  for (size_t k = 0; k < w; ++k) {
    const unsigned char *a = p + t->pair_at[k] - alen;
    const unsigned char *c = p + t->char_at[k] - alen;
    uint64_t again[2];
    struct short_attr *sa = &rb[k].attr;
    load16(sa->word, a, end, t->form.mask);
    load16(again, c, end, t->form.mask);
    others |= (sa->word[0] ^ rb[0].attr.word[0]) | (sa->word[1] ^ rb[0].attr.word[1]);
    if (((again[0] ^ sa->word[0]) | (again[1] ^ sa->word[1]) | sgr_wrong(&t->form, sa->word)) != 0)
      return 0;
    sa->len = (uint32_t)alen;
    sa->needs_reset = sgr_needs_reset(a);
    memcpy(rb[k].pair, p + t->pair_at[k], 3);
    rb[k].ch = p[t->char_at[k]];
  }
  write_laid_out(lw, w);
  return others != 0 ? 2 : 1;
}

/* One row of the library's stream, from its ESC 7 to (not including) its
   line feed, or to the end of the call for the last row. */
static void read_row(struct lines *lw, const unsigned char *p,
                     const unsigned char *end) {
  unsigned char *const ch = lw->ch;
  uint32_t *const pen = lw->pen;
  const size_t ncols = lw->ncols;
  size_t col = 0;
  int started = 0;
  /* The SGR bytes since the restore: one run of the row, or the scratch. */
  const unsigned char *pen_at = NULL;
  size_t pen_len = 0;
  int pen_in_scratch = 0, pen_known = 1;
  uint32_t pen_id = 0;

  while (p < end) {
    if (*p != ESC) {
      const unsigned char *q = p;
      while (q < end && *q != ESC) ++q;
      if (!pen_known) {
        pen_id = pen_len == 0 ? 0 : intern(lw, pen_at, pen_len);
        pen_known = 1;
      }
      for (; p < q; ++p, ++col) {
        if (col < ncols) {
          ch[col] = *p;
          pen[col] = pen_id;
        }
      }
      continue;
    }
    if (end - p < 2) break;
    if (p[1] == '8') {
      /* Back to the row's start and the rendition saved there. */
      p += 2;
      col = 0;
      pen_at = NULL;
      pen_len = 0;
      pen_in_scratch = 0;
      pen_known = 1;
      pen_id = 0;
      continue;
    }
    if (p[1] == '7') {
      if (!started) {
        started = 1;
        memset(ch, ' ', ncols);
        memset(pen, 0, ncols * sizeof *pen);
        pen_at = NULL;
        pen_len = 0;
        pen_in_scratch = 0;
        pen_known = 1;
        pen_id = 0;
      }
      p += 2;
      continue;
    }
    if (p[1] == '[') {
      const unsigned char *q = p + 2;
      uint64_t n = 0;
      while (q < end && *q >= '0' && *q <= '9') {
        if (n < 100000000000u) n = n * 10 + (uint64_t)(*q - '0');
        ++q;
      }
      while (q < end && *q >= 0x20 && *q <= 0x3F) ++q; /* more parameters */
      if (q == end) break;
      if (*q == 'C') {
        col += n == 0 ? 1 : (size_t)n;
      } else if (*q == 'm') {
        const size_t n_sgr = (size_t)(q + 1 - p);
        if (pen_len == 0) {
          pen_at = p;
          pen_len = n_sgr;
        } else if (!pen_in_scratch && pen_at + pen_len == p) {
          pen_len += n_sgr;
        } else {
          if (!pen_in_scratch) {
            lw->scratch_len = 0;
            keep(&lw->scratch, &lw->scratch_len, &lw->scratch_cap, pen_at, pen_len);
            pen_in_scratch = 1;
          }
          keep(&lw->scratch, &lw->scratch_len, &lw->scratch_cap, p, n_sgr);
          pen_at = lw->scratch;
          pen_len = lw->scratch_len;
        }
        pen_known = 0;
      }
      p = q + 1;
      continue;
    }
    p += 2; /* another escape: nothing the library writes */
  }
  if (started) write_row(lw);
}

/* Each row by the fastest way that can read it. Rows in many attribute
   strings tend to follow each other (a class dump is made of them):
   after one, the template of one string is not tried first. */
static void take_row(struct lines *lw, const unsigned char *p,
                     const unsigned char *end) {
  int taken;
  if (lw->grid_only) {
    read_row(lw, p, end);
    return;
  }
  if (lw->many_attrs && (taken = free_template_row(lw, p, end)) != 0) {
    lw->many_attrs = taken == 2;
    return;
  }
  if (template_row(lw, p, end)) {
    lw->many_attrs = 0;
    return;
  }
  if (!lw->many_attrs && (taken = free_template_row(lw, p, end)) != 0) {
    lw->many_attrs = taken == 2;
    return;
  }
  if (!laid_out_row(lw, p, end)) read_row(lw, p, end);
}

static ssize_t cookie_write(void *cookie, const char *buf, size_t size) {
  struct lines *lw = cookie;
  const unsigned char *p = (const unsigned char *)buf, *end = p + size;
  const unsigned char *nl;
  if (lw->mode == LINES_RAW) {
    out_put(lw->out, buf, size);
    return (ssize_t)size;
  }
  if (lw->carry_len > 0) {
    nl = memchr(p, '\n', size);
    if (nl == NULL) {
      keep(&lw->carry, &lw->carry_len, &lw->carry_cap, p, size);
      return (ssize_t)size;
    }
    keep(&lw->carry, &lw->carry_len, &lw->carry_cap, p, (size_t)(nl - p));
    take_row(lw, lw->carry, lw->carry + lw->carry_len);
    lw->carry_len = 0;
    p = nl + 1;
  }
  while (p < end && (nl = memchr(p, '\n', (size_t)(end - p))) != NULL) {
    take_row(lw, p, nl);
    p = nl + 1;
  }
  if (p < end) keep(&lw->carry, &lw->carry_len, &lw->carry_cap, p, (size_t)(end - p));
  return (ssize_t)size;
}

struct lines *lines_new(struct out *out, enum lines_mode mode) {
  struct lines *lw = xcalloc(1, sizeof *lw);
  cookie_io_functions_t io = {NULL, cookie_write, NULL, NULL};
  lw->out = out;
  lw->mode = mode;
  lw->stream = fopencookie(lw, "w", io);
  if (lw->stream == NULL) out_of_memory();
  /* Unbuffered: the library's large writes reach cookie_write as they
     are, not copied into a stream buffer first. */
  setvbuf(lw->stream, NULL, _IONBF, 0);
  rehash(lw);
  /* Pen 0: the rendition a row starts with, the default. */
  lw->slots[hash_bytes((const unsigned char *)"", 0) & (lw->nslots - 1)] =
      add_pen(lw, (const unsigned char *)"", 0) + 1;
  lw->frame_pen = intern(lw, (const unsigned char *)"\033[0;31m", 7);
  make_short_attr(&lw->frame_attr, (const unsigned char *)"\033[0;31m", 7);
  make_short_attr(&lw->default_attr, (const unsigned char *)"", 0);
  return lw;
}

void lines_free(struct lines *lw) {
  if (lw == NULL) return;
  fclose(lw->stream);
  free(lw->carry);
  free(lw->ch);
  free(lw->pen);
  free(lw->move);
  free(lw->bytes);
  for (size_t i = 0; i < lw->npens; ++i) {
    free(lw->pens[i].bytes);
    free(lw->pens[i].seq);
  }
  for (size_t i = 0; i < TEMPLATES; ++i) free_template(lw->templates[i]);
  free(lw->pens);
  free(lw->slots);
  free(lw->scratch);
  free(lw);
}

FILE *lines_stream(struct lines *lw) { return lw->stream; }

void lines_grid_only(struct lines *lw, int on) { lw->grid_only = on; }

static void set_width(struct lines *lw, int width) {
  const size_t w = (size_t)width;
  lw->width = width;
  lw->ncols = 4 * w + 16;
  free(lw->ch);
  free(lw->pen);
  free(lw->move);
  free(lw->bytes);
  lw->bytes = xmalloc(w * sizeof *lw->bytes);
  lw->ch = xmalloc(lw->ncols);
  lw->pen = xmalloc(lw->ncols * sizeof *lw->pen);
  lw->first_attr_at = first_attr_at(w);
  lw->frame_len = (size_t)frame_text((char *)lw->frame, sizeof lw->frame, w);
  lw->closing_len = (size_t)snprintf((char *)lw->closing, sizeof lw->closing,
                                     "\0338\033[%zuC\033[0m", 4 * w + 14);
  for (size_t i = 0; i < TEMPLATES; ++i) {
    free_template(lw->templates[i]);
    lw->templates[i] = NULL;
  }
  /* The moves of a row's cells, compared whole by laid_out_row(). */
  lw->move = NULL;
  if (w <= TEMPLATE_WIDTH) {
    lw->move = xmalloc(lw->ncols * sizeof *lw->move);
    for (size_t c = 0; c < lw->ncols; ++c) {
      char text[24];
      const int n = snprintf(text, sizeof text, "\033[%zuC", c);
      make_pattern(&lw->move[c], text, (size_t)n);
    }
  }
}

void lines_begin(struct lines *lw, uint64_t offset, int width) {
  if (width != lw->width && lw->mode != LINES_RAW) set_width(lw, width);
  lw->width = width;
  lw->offset = offset;
  lw->row = 0;
  lw->carry_len = 0;
}

void lines_end(struct lines *lw) {
  fflush(lw->stream);
  if (lw->mode != LINES_RAW && lw->carry_len > 0)
    take_row(lw, lw->carry, lw->carry + lw->carry_len);
  lw->carry_len = 0;
}
