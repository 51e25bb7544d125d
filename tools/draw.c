#include "draw.h"

#include <stdio.h>
#include <string.h>

#include "scribyte.h"
#include "util.h"

void changes_clear(struct changes *c) {
  if (c->cap == 0) {
    c->cap = 256;
    c->slots = xmalloc(c->cap * sizeof *c->slots);
  }
  c->slots[0].next = SCRIBYTE_NO_MARK;
  c->count = 1;
  c->current = 0;
}

static inline const char *attr_for(struct changes *c, uint32_t id,
                                   attr_of_fn *attr_of, void *ctx) {
  if (id >= KNOWN_ATTRS) return attr_of(ctx, id);
  if (c->known[id] == NULL) c->known[id] = attr_of(ctx, id);
  return c->known[id];
}

void changes_add(struct changes *c, const uint32_t *ids, size_t n, int at,
                 attr_of_fn *attr_of, void *ctx) {
  struct change_pair *slots;
  size_t count = c->count;
  uint32_t current = c->current;
  if (ids == NULL) return;
  if (c->cap - count < n + 1) {
    while (c->cap - count < n + 1) c->cap *= 2;
    c->slots = xrealloc(c->slots, c->cap * sizeof *c->slots);
  }
  slots = c->slots;
  /* Without a branch on the ids, which for a class list change at random:
     every byte writes the slot after the list; a change keeps it. */
  for (size_t i = 0; i < n; ++i) {
    const uint32_t id = ids[i];
    const size_t changed = id != current;
    slots[count].attr = attr_for(c, id, attr_of, ctx);
    slots[count - changed].next = at + (int)i;
    count += changed;
    current = id;
  }
  slots[count - 1].next = SCRIBYTE_NO_MARK;
  c->count = count;
  c->current = current;
}

int changes_call(const struct changes *c, FILE *stream, const void *data,
                 int len, int width) {
  FILE *const saved = stdout;
  int err;
  stdout = stream;
  err = change_call(data, len, width, c->slots[0].next, c->slots + 1,
                    changes_pairs(c));
  stdout = saved;
  return err;
}

void draw_init(struct draw *d, struct lines *lines, struct out *out,
               attr_of_fn *attr_of, void *ctx, int width, int squeeze) {
  memset(d, 0, sizeof *d);
  d->lines = lines;
  d->out = out;
  d->attr_of = attr_of;
  d->ctx = ctx;
  d->width = width;
  d->squeeze = squeeze;
  d->max_pairs = 4096;
  d->prev = xmalloc((size_t)width);
  d->prev_ids = xmalloc((size_t)width * sizeof *d->prev_ids);
}

void draw_free(struct draw *d) {
  free(d->prev);
  free(d->prev_ids);
  free(d->changes.slots);
}

void draw_restart(struct draw *d) {
  d->prev_len = 0;
  d->squeezing = 0;
}

/* The rows [from, to) of the window as one call. */
static int draw_rows(struct draw *d, const unsigned char *data, size_t from,
                     size_t to, uint64_t offset) {
  if (from == to) return 0;
  lines_begin(d->lines, offset + from, d->width);
  const int err = changes_call(&d->changes, lines_stream(d->lines), data + from,
                               (int)(to - from), d->width);
  lines_end(d->lines);
  changes_clear(&d->changes);
  return err;
}

static int same_row(const unsigned char *a, const uint32_t *a_ids,
                    const unsigned char *b, const uint32_t *b_ids, size_t w) {
  if (memcmp(a, b, w) != 0) return 0;
  if (a_ids == NULL && b_ids == NULL) return 1;
  if (a_ids == NULL || b_ids == NULL) {
    const uint32_t *ids = a_ids != NULL ? a_ids : b_ids;
    for (size_t i = 0; i < w; ++i)
      if (ids[i] != 0) return 0;
    return 1;
  }
  return memcmp(a_ids, b_ids, w * sizeof *a_ids) == 0;
}

int draw_window(struct draw *d, const unsigned char *data, const uint32_t *ids,
                int ids_from_bytes, size_t n, uint64_t offset, int last) {
  const size_t w = (size_t)d->width;
  size_t call_from = 0; /* first byte of the pending call */
  int err = 0;
  changes_clear(&d->changes);
  for (size_t at = 0; at < n && err == 0; at += w) {
    const size_t len = n - at < w ? n - at : w;
    const uint32_t *row_ids = ids != NULL ? ids + at : NULL;
    const int is_last = last && at + len == n;
    /* The row before: in this window, or kept from the last. */
    const unsigned char *prev = at > 0 ? data + at - w : d->prev;
    const uint32_t *prev_ids =
        at > 0 ? (ids != NULL ? ids + at - w : NULL) : d->prev_ids;
    const size_t prev_len = at > 0 ? w : d->prev_len;

    const int bytes_tell = ids_from_bytes && (at > 0 || d->prev_from_bytes);
    if (d->squeeze && !is_last && len == w && prev_len == w &&
        (bytes_tell ? memcmp(data + at, prev, w) == 0
                    : same_row(data + at, row_ids, prev, prev_ids, w))) {
      err = draw_rows(d, data, call_from, at, offset);
      call_from = at + len;
      if (!d->squeezing) out_put(d->out, "*\n", 2);
      d->squeezing = 1;
      continue;
    }
    d->squeezing = 0;
    /* A row adds at most one change a byte. */
    if (at > call_from && row_ids != NULL &&
        changes_pairs(&d->changes) + len > d->max_pairs) {
      err = draw_rows(d, data, call_from, at, offset);
      call_from = at;
    }
    changes_add(&d->changes, row_ids, len, (int)(at - call_from), d->attr_of,
                d->ctx);
  }
  if (err == 0) err = draw_rows(d, data, call_from, n, offset);

  if (n > 0) {
    const size_t at = (n - 1) / w * w;
    d->prev_from_bytes = ids_from_bytes;
    d->prev_len = n - at;
    memcpy(d->prev, data + at, d->prev_len);
    if (ids != NULL)
      memcpy(d->prev_ids, ids + at, d->prev_len * sizeof *ids);
    else
      memset(d->prev_ids, 0, d->prev_len * sizeof *ids);
  }
  return err;
}
