#define _GNU_SOURCE 1

#include "paint.h"

#include <string.h>

#include "scribyte.h"
#include "util.h"

enum { CLASS_IDS = 6 };

/* SGR strings of the byte classes. Each starts from a reset, so that a
   class shows the same whatever rendition the row began with. */
static const char *const class_attr[CLASS_IDS - 1] = {
    "\033[0;90m", /* NUL: grey */
    "\033[0;32m", /* printable ASCII: green */
    "\033[0;36m", /* white space: cyan */
    "\033[0;35m", /* other control: magenta */
    "\033[0;33m", /* non-ASCII: yellow */
};

static uint32_t byte_class(unsigned b) {
  if (b == 0) return 1;
  if (b == ' ' || (b >= '\t' && b <= '\r')) return 3;
  if (b > ' ' && b < 0x7F) return 2;
  if (b < 0x80) return 4;
  return 5;
}

void paint_init(struct paint *p) { memset(p, 0, sizeof *p); }

void paint_free(struct paint *p) {
  for (size_t i = 0; i < p->nattrs; ++i) free(p->attrs[i]);
  free(p->attrs);
  free(p->found);
}

int paint_active(const struct paint *p) {
  return p->classes || p->nmarks > 0 || p->nfinds > 0;
}

void paint_restart(struct paint *p) {
  p->next_mark = 0;
  for (size_t f = 0; f < p->nfinds; ++f) {
    p->finds[f].covered_to = 0;
    p->finds[f].searched_to = 0;
  }
  for (unsigned b = 0; b < 256; ++b) p->class_id[b] = p->classes ? byte_class(b) : 0;
  p->lookahead = 0;
  for (size_t f = 0; f < p->nfinds; ++f)
    if (p->finds[f].len - 1 > p->lookahead) p->lookahead = p->finds[f].len - 1;
  if (p->attrs == NULL) {
    p->nattrs = CLASS_IDS * (p->nmarks + 1) * (p->nfinds + 1);
    p->attrs = xcalloc(p->nattrs, sizeof *p->attrs);
  }
}

const char *paint_attr(void *paint, uint32_t id) {
  struct paint *p = paint;
  const size_t cls = id % CLASS_IDS;
  const size_t mark = id / CLASS_IDS % (p->nmarks + 1);
  const size_t find = id / CLASS_IDS / (p->nmarks + 1);
  const char *parts[3];
  size_t size = 1;
  char *s;
  if (id == 0) return SCRIBYTE_DEFAULT_ATTR;
  if (p->attrs[id] != NULL) return p->attrs[id];
  parts[0] = cls != 0 ? class_attr[cls - 1] : "";
  parts[1] = mark != 0 ? p->marks[mark - 1].sgr : "";
  parts[2] = find != 0 ? p->finds[find - 1].sgr : "";
  for (int i = 0; i < 3; ++i) size += strlen(parts[i]);
  s = xmalloc(size);
  strcpy(s, parts[0]);
  strcat(s, parts[1]);
  strcat(s, parts[2]);
  return p->attrs[id] = s;
}

static void mark_found(uint16_t *found, uint16_t which, uint64_t offset,
                       size_t n, uint64_t from, uint64_t to) {
  if (from < offset) from = offset;
  if (to > offset + n) to = offset + n;
  for (uint64_t i = from; i < to; ++i) found[i - offset] = which;
}

int paint_ids(struct paint *p, const unsigned char *data, size_t n,
              size_t avail, uint64_t offset, uint32_t *ids) {
  int from_bytes = 1;
  for (size_t i = 0; i < n; ++i) ids[i] = p->class_id[data[i]];

  /* Marks are sorted and do not overlap; windows come in order. */
  while (p->next_mark < p->nmarks && p->marks[p->next_mark].end <= offset)
    ++p->next_mark;
  for (size_t m = p->next_mark; m < p->nmarks && p->marks[m].start < offset + n;
       ++m) {
    const uint32_t add = (uint32_t)(CLASS_IDS * (m + 1));
    const uint64_t from = p->marks[m].start > offset ? p->marks[m].start : offset;
    const uint64_t to = p->marks[m].end < offset + n ? p->marks[m].end : offset + n;
    for (uint64_t i = from; i < to; ++i) ids[i - offset] += add;
    from_bytes = 0;
  }

  if (p->nfinds == 0) return from_bytes;
  if (p->found_cap < n) {
    free(p->found);
    p->found = xmalloc(n * sizeof *p->found);
    p->found_cap = n;
  }
  memset(p->found, 0, n * sizeof *p->found);
  /* Each pattern in turn, a later one drawn over an earlier one. An
     occurrence that began in the window before covers the start of this
     one; occurrences that overlap are one run. */
  for (size_t f = 0; f < p->nfinds; ++f) {
    struct find *fd = &p->finds[f];
    uint64_t at = fd->searched_to > offset ? fd->searched_to : offset;
    mark_found(p->found, (uint16_t)(f + 1), offset, n, offset, fd->covered_to);
    while (at < offset + n && at - offset + fd->len <= avail) {
      const unsigned char *hit =
          memmem(data + (at - offset), avail - (at - offset), fd->bytes, fd->len);
      uint64_t start;
      if (hit == NULL) break;
      start = offset + (uint64_t)(hit - data);
      if (start >= offset + n) break;
      mark_found(p->found, (uint16_t)(f + 1), offset, n,
                 start > fd->covered_to ? start : fd->covered_to,
                 start + fd->len);
      if (start + fd->len > fd->covered_to) fd->covered_to = start + fd->len;
      at = start + 1;
    }
    fd->searched_to = offset + n;
  }
  const uint32_t per_find = (uint32_t)(CLASS_IDS * (p->nmarks + 1));
  for (size_t i = 0; i < n; ++i) {
    ids[i] += per_find * p->found[i];
    from_bytes &= p->found[i] == 0;
  }
  return from_bytes;
}
