/* SPDX-License-Identifier: MIT */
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
  for (size_t f = 0; f < p->nfinds; ++f) free(p->finds[f].border);
  for (size_t i = 0; i < p->nattrs; ++i) free(p->attrs[i]);
  free(p->attrs);
  free(p->found);
}

void paint_copy(struct paint *to, const struct paint *from) {
  *to = *from;
  to->finds = NULL;
  if (from->nfinds > 0) {
    to->finds = xmalloc(from->nfinds * sizeof *to->finds);
    memcpy(to->finds, from->finds, from->nfinds * sizeof *to->finds);
    for (size_t f = 0; f < from->nfinds; ++f) to->finds[f].border = NULL;
  }
  to->attrs = NULL;
  to->nattrs = 0;
  to->found = NULL;
  to->found_cap = 0;
}

void paint_free_copy(struct paint *p) {
  paint_free(p);
  free(p->finds);
}

int paint_active(const struct paint *p) {
  return p->classes || p->nmarks > 0 || p->nfinds > 0;
}

/* border[i]: the length of the longest proper prefix of the pattern's
   first i + 1 bytes that is also their suffix. */
static void make_borders(struct find *f) {
  size_t k = 0;
  f->border = xmalloc(f->len * sizeof *f->border);
  f->border[0] = 0;
  for (size_t i = 1; i < f->len; ++i) {
    while (k > 0 && f->bytes[i] != f->bytes[k]) k = f->border[k - 1];
    if (f->bytes[i] == f->bytes[k]) ++k;
    f->border[i] = k;
  }
}

int paint_classes_only(const struct paint *p) {
  return p->classes && p->nmarks == 0 && p->nfinds == 0;
}

void paint_restart(struct paint *p) {
  p->next_mark = 0;
  for (size_t f = 0; f < p->nfinds; ++f) {
    struct find *fd = &p->finds[f];
    if (fd->border == NULL) make_borders(fd);
    fd->matched = 0;
    fd->scanned_to = 0;
    fd->covered_to = 0;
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
     one; occurrences that overlap are one run. The automaton is fed up to
     the last byte an occurrence that starts in this window can end at, so
     that every occurrence it finds starts in this window, and the next
     window goes on from there. */
  for (size_t f = 0; f < p->nfinds; ++f) {
    struct find *fd = &p->finds[f];
    const uint16_t which = (uint16_t)(f + 1);
    const unsigned char *const pat = fd->bytes;
    const size_t len = fd->len;
    size_t k = fd->matched;
    uint64_t stop = offset + n + len - 1;
    if (stop > offset + avail) stop = offset + avail;
    mark_found(p->found, which, offset, n, offset, fd->covered_to);
    for (uint64_t at = fd->scanned_to > offset ? fd->scanned_to : offset; at < stop; ++at) {
      const unsigned char b = data[at - offset];
      while (k > 0 && b != pat[k]) k = fd->border[k - 1];
      if (b == pat[k]) ++k;
      if (k == len) {
        const uint64_t end = at + 1, start = end - len;
        mark_found(p->found, which, offset, n,
                   start > fd->covered_to ? start : fd->covered_to, end);
        fd->covered_to = end;
        k = fd->border[k - 1];
      }
    }
    fd->matched = k;
    if (stop > fd->scanned_to) fd->scanned_to = stop;
  }
  const uint32_t per_find = (uint32_t)(CLASS_IDS * (p->nmarks + 1));
  for (size_t i = 0; i < n; ++i) {
    ids[i] += per_find * p->found[i];
    from_bytes &= p->found[i] == 0;
  }
  return from_bytes;
}
