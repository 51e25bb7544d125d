/* SPDX-License-Identifier: MIT */
#include "draw.h"

#include <errno.h>
#include <string.h>

#include "util.h"

int draw_init(struct draw *d, struct out *out, attr_of_fn *attr_of, void *ctx,
              const struct scribyte_options *options) {
  memset(d, 0, sizeof *d);
  d->out = out;
  d->attr_of = attr_of;
  d->ctx = ctx;
  d->options = *options;
  d->state_size = scribyte_state_size(options);
  if (d->state_size == 0) return EINVAL;
  /* malloc's alignment is what the library asks for. */
  d->state = xmalloc(d->state_size);
  draw_begin(d, options->offset);
  return 0;
}

void draw_free(struct draw *d) {
  free(d->state);
  free(d->runs);
  d->state = NULL;
  d->runs = NULL;
}

void draw_begin(struct draw *d, uint64_t offset) {
  d->options.offset = offset;
  d->current = 0;
  d->drawn = 0;
  /* The options were accepted by scribyte_state_size(). */
  (void)scribyte_begin(d->state, d->state_size, &d->options);
}

static inline const char *attr_for(struct draw *d, uint32_t id) {
  if (id >= KNOWN_ATTRS) return d->attr_of(d->ctx, id);
  if (d->known[id] == NULL) d->known[id] = d->attr_of(d->ctx, id);
  return d->known[id];
}

/* The runs of n bytes: one where the id differs from the byte before. */
static size_t make_runs(struct draw *d, const uint32_t *ids, size_t n) {
  size_t count = 0;
  uint32_t current = d->current;
  if (ids == NULL) {
    if (current == 0 || n == 0) return 0;
    d->runs[0] = (struct scribyte_run){0, attr_for(d, 0)};
    d->current = 0;
    return 1;
  }
  /* Without a branch on the ids, which for --classes change at random:
     every byte writes the slot after the runs, with its id for a string;
     a change keeps it. Then the ids become their strings. */
  for (size_t i = 0; i < n; ++i) {
    const uint32_t id = ids[i];
    d->runs[count].offset = i;
    d->runs[count].attr = (const char *)(uintptr_t)id;
    count += id != current;
    current = id;
  }
  for (size_t r = 0; r < count; ++r)
    d->runs[r].attr = attr_for(d, (uint32_t)(uintptr_t)d->runs[r].attr);
  d->current = current;
  return count;
}

/* One byte's run: where its string differs from the byte before's, the
   slot after the runs is kept. No branch on the strings, which for
   --classes change at random. Strings are compared by address: ids whose
   strings are one would make one run, which draws the same. */
#define MAPPED_BYTE(k)                              \
  do {                                              \
    const char *const attr_ = attr[data[i + (k)]];  \
    runs[count].offset = i + (k);                   \
    runs[count].attr = attr_;                       \
    count += attr_ != current;                      \
    current = attr_;                                \
  } while (0)

/* The runs of n bytes whose ids are table[byte], by the byte's value.
   Eight bytes at a time; stretches of one byte value, which make no run,
   are passed over eight and then 64 bytes at a time. */
static size_t make_mapped_runs(struct draw *d, const unsigned char *data,
                               const uint32_t table[256], size_t n) {
  struct scribyte_run *const runs = d->runs;
  const char *attr[256];
  size_t count = 0, i = 0;
  const char *current = attr_for(d, d->current);
  for (unsigned b = 0; b < 256; ++b) attr[b] = attr_for(d, table[b]);
  while (n - i >= 8) {
    uint64_t word;
    memcpy(&word, data + i, 8);
    if (i > 0 && word == data[i - 1] * UINT64_C(0x0101010101010101)) {
      const uint64_t same = word;
      /* A stretch: 64 bytes a step while it lasts. */
      for (i += 8; n - i >= 64; i += 64) {
        uint64_t w[8], differ = 0;
        memcpy(w, data + i, 64);
        for (int k = 0; k < 8; ++k) differ |= w[k] ^ same;
        if (differ != 0) break;
      }
      continue;
    }
    MAPPED_BYTE(0);
    MAPPED_BYTE(1);
    MAPPED_BYTE(2);
    MAPPED_BYTE(3);
    MAPPED_BYTE(4);
    MAPPED_BYTE(5);
    MAPPED_BYTE(6);
    MAPPED_BYTE(7);
    i += 8;
  }
  for (; i < n; ++i) MAPPED_BYTE(0);
  if (n > 0) d->current = table[data[n - 1]];
  return count;
}

/* The rows the library draws from a table of strings at most. */
#define TABLE_WIDTH 1024

static int draw_runs(struct draw *d, const unsigned char *data, size_t n,
                     const uint32_t *ids, const uint32_t *table, int last) {
  struct scribyte_sink sink = scribyte_to_callback(out_callback, d->out);
  size_t nruns;
  int err;
  if (d->options.form == SCRIBYTE_MOVES && d->drawn == 0 && n == 0) return 0;
  if (table != NULL && d->options.width <= TABLE_WIDTH) {
    /* Each byte's string by its value: the library goes from the bytes
       to the cells without runs. */
    const char *attr[256];
    for (unsigned b = 0; b < 256; ++b) attr[b] = attr_for(d, table[b]);
    err = scribyte_window_table(d->state, data, n, attr, last, &sink);
    if (n > 0) d->current = table[data[n - 1]];
    d->drawn += n;
    if (err != 0 && d->out->err != 0) return d->out->err;
    return err;
  }
  if (d->runs_cap < n + 1) {
    free(d->runs);
    d->runs = xmalloc((n + 1) * sizeof *d->runs);
    d->runs_cap = n + 1;
  }
  nruns = table != NULL ? make_mapped_runs(d, data, table, n) : make_runs(d, ids, n);
  err = scribyte_window(d->state, data, n, d->runs, nruns, last, &sink);
  d->drawn += n;
  if (err != 0 && d->out->err != 0) return d->out->err;
  return err;
}

int draw_window(struct draw *d, const unsigned char *data, const uint32_t *ids,
                size_t n, int last) {
  return draw_runs(d, data, n, ids, NULL, last);
}

int draw_window_mapped(struct draw *d, const unsigned char *data,
                       const uint32_t table[256], size_t n, int last) {
  return draw_runs(d, data, n, NULL, table, last);
}

int draw_offset_digits(uint64_t offset) {
  int digits = 8;
  while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
  return digits;
}

size_t draw_row_columns(int width, uint64_t offset) {
  return 4 * (size_t)width + 8 + (size_t)draw_offset_digits(offset);
}
