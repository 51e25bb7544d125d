/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE 1

#include "compare.h"

#include <errno.h>
#include <string.h>

#include "input.h"
#include "pager.h"
#include "util.h"

/* Bytes of each input read for one window. */
#define WINDOW_BYTES ((size_t)64 << 10)

/* One input while it is read. buf[0] is the byte at the next window's start, and filled counts the
   bytes held from there. ids stays NULL when nothing is coloured, which the comparison takes as id
   0 throughout. */
struct side {
  struct input in;
  int open;
  unsigned char *buf;
  size_t filled;
  int at_end;
  struct paint paint;
  uint32_t *ids;
};

/* Returns -1 once the failure has been told. s->open is set before the skip, so that an input
   whose skip fails is still closed at the end of compare_run(). */
static int open_side(const struct compare *c, struct side *s, int i) {
  int err = input_open(&s->in, c->path[i], c->limit);
  if (err != 0) {
    tell(c->out, "cannot open %s: %s", c->name[i], strerror(err));
    return -1;
  }
  s->open = 1;
  err = input_skip(&s->in, c->skip);
  if (err != 0) {
    tell(c->out, "cannot read %s: %s", c->name[i], strerror(err));
    return -1;
  }
  return 0;
}

int compare_run(const struct compare *c) {
  const size_t w = (size_t)c->look.width;
  /* Whole rows only: width 48 gives 65536 / 48 * 48 = 65520 bytes. A row of 64 KiB or more is a
     window by itself. */
  const size_t window = w < WINDOW_BYTES ? WINDOW_BYTES / w * w : w;
  struct side sides[2];
  struct diff d;
  struct diff_config look = c->look;
  size_t ahead;
  uint64_t offset = c->skip;
  int trouble = 0, err = 0;

  /* Zeroed because a failure on A leaves B unopened and without buffers, and the cleanup below
     still visits both. */
  memset(sides, 0, sizeof sides);
  sides[0].paint = *c->paint;
  paint_copy(&sides[1].paint, c->paint);
  for (int i = 0; i < 2; ++i) paint_restart(&sides[i].paint);
  ahead = sides[0].paint.lookahead;
  for (int i = 0; i < 2 && !trouble; ++i) {
    struct side *s = &sides[i];
    if (open_side(c, s, i) != 0) trouble = 1;
    s->buf = xmalloc(window + ahead);
    /* Without colour the ids would show nothing. */
    if (c->look.colour && paint_active(&s->paint))
      s->ids = xmalloc(window * sizeof *s->ids);
  }

  look.offset = c->skip;
  look.a = (struct diff_side){c->name[0], paint_attr, &sides[0].paint};
  look.b = (struct diff_side){c->name[1], paint_attr, &sides[1].paint};
  look.write = out_callback;
  look.ctx = c->out;
  diff_init(&d, &look);

  while (!trouble && err == 0) {
    size_t n = window, longest = 0, took[2];
    int all_ended = 1, last;
    for (int i = 0; i < 2 && !trouble; ++i) {
      struct side *s = &sides[i];
      if (!s->at_end && s->filled < window + ahead) {
        const ssize_t got = input_read(&s->in, s->buf + s->filled,
                                       window + ahead - s->filled);
        if (got < 0) {
          tell(c->out, "cannot read %s: %s", c->name[i], strerror(errno));
          trouble = 1;
          break;
        }
        s->filled += (size_t)got;
        s->at_end = s->in.eof;
      }
    }
    if (trouble) break;
    /* A window of the bytes both have (a pattern may need some after
       them); an input at its end holds back nothing. */
    for (int i = 0; i < 2; ++i) {
      const struct side *s = &sides[i];
      if (s->filled > longest) longest = s->filled;
      if (s->at_end) continue;
      all_ended = 0;
      /* The last `ahead` bytes wait for what follows them. With 100 bytes held, 10 ahead and width
         16, 90 are usable and n becomes 80, five rows. */
      const size_t usable = s->filled > ahead ? s->filled - ahead : 0;
      if (usable < n) n = usable;
    }
    if (all_ended) {
      if (longest < n) n = longest;
    } else {
      n = n / w * w;
    }
    /* Two empty inputs give n = 0 and last = 1, so diff_window() still runs once. */
    last = all_ended && n == longest;
    /* Less than a row is usable, so the buffer has room and the next turn reads more. */
    if (n == 0 && !last) continue;
    for (int i = 0; i < 2; ++i) {
      struct side *s = &sides[i];
      /* Only an input that has ended can hold fewer than n bytes; it gives what is left, then 0. */
      took[i] = s->filled < n ? s->filled : n;
      /* s->filled reaches past took[i], which lets a pattern that crosses the window's end be
         seen. */
      if (s->ids != NULL && took[i] > 0)
        paint_ids(&s->paint, s->buf, took[i], s->filled, offset, s->ids);
    }
    err = diff_window(&d, sides[0].buf, sides[0].ids, took[0], sides[1].buf,
                      sides[1].ids, took[1], last);
    if (err == 0 && !last) out_flush(c->out);
    err = err != 0 ? err : c->out->err;
    for (int i = 0; i < 2; ++i) {
      struct side *s = &sides[i];
      /* The held-back bytes become the start of the next window; the two ranges may overlap. */
      memmove(s->buf, s->buf + took[i], s->filled - took[i]);
      s->filled -= took[i];
    }
    offset += n;
    if (last) break;
  }
  for (int i = 0; i < 2 && !trouble && err == 0; ++i) {
    if (input_changed(&sides[i].in)) {
      tell(c->out, "%s changed size while it was read; the comparison ends "
           "where the reading did", c->name[i]);
      trouble = 1;
    }
  }
  /* Skipped after trouble, so no closing line sums up a comparison that was cut short. Rows
     already drawn are still flushed. */
  if (!trouble && err == 0) err = diff_finish(&d);
  if (err == 0) out_flush(c->out);
  err = err != 0 ? err : c->out->err;

  /* Asked before diff_free(), which zeroes the counts the answer comes from. */
  const int found = diff_found(&d);
  diff_free(&d);
  for (int i = 0; i < 2; ++i) {
    struct side *s = &sides[i];
    if (s->open) input_close(&s->in);
    free(s->buf);
    free(s->ids);
  }
  /* A's paint is the caller's; B's copy owns its search state. */
  *c->paint = sides[0].paint;
  paint_free_copy(&sides[1].paint);

  if (err == EPIPE) return found ? COMPARE_DIFFERENT : COMPARE_TROUBLE;
  if (err != 0) {
    if (c->out->err == 0) tell(c->out, "cannot draw the comparison: %s", strerror(err));
    /* A failed write is told by the caller, as for a dump. */
    return COMPARE_TROUBLE;
  }
  if (trouble) return COMPARE_TROUBLE;
  return found ? COMPARE_DIFFERENT : COMPARE_EQUAL;
}
