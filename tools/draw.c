#include "draw.h"

#include <errno.h>
#include <string.h>

#include "util.h"

static int to_out(void *ctx, const char *bytes, size_t n) {
  struct out *o = ctx;
  out_put(o, bytes, n);
  return o->err;
}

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

int draw_window(struct draw *d, const unsigned char *data, const uint32_t *ids,
                size_t n, int last) {
  struct scribyte_sink sink = scribyte_to_callback(to_out, d->out);
  size_t nruns;
  int err;
  if (d->options.form == SCRIBYTE_MOVES && d->drawn == 0 && n == 0) return 0;
  if (d->runs_cap < n + 1) {
    free(d->runs);
    d->runs = xmalloc((n + 1) * sizeof *d->runs);
    d->runs_cap = n + 1;
  }
  nruns = make_runs(d, ids, n);
  err = scribyte_window(d->state, data, n, d->runs, nruns, last, &sink);
  d->drawn += n;
  if (err != 0 && d->out->err != 0) return d->out->err;
  return err;
}
