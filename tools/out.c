#define _GNU_SOURCE 1

#include "out.h"

#include <errno.h>
#include <unistd.h>

#include "util.h"

void out_init(struct out *o, int fd, size_t cap) {
  memset(o, 0, sizeof *o);
  o->fd = fd;
  o->cap = cap;
  o->buf = xmalloc(cap);
}

void out_free(struct out *o) {
  free(o->buf);
  o->buf = NULL;
}

static void write_all(struct out *o, const char *p, size_t n) {
  if (o->err != 0) return;
  if (o->sink != NULL) {
    o->sink(o->ctx, p, n);
    return;
  }
  while (n > 0) {
    const ssize_t done = write(o->fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      o->err = errno;
      return;
    }
    p += done;
    n -= (size_t)done;
  }
}

static void count_held(struct out *o, size_t from);

static void hold(struct out *o, const char *p, size_t n) {
  if (o->cap - o->len < n) {
    size_t cap = o->cap * 2;
    while (cap - o->len < n) cap *= 2;
    o->buf = xrealloc(o->buf, cap);
    o->cap = cap;
  }
  memcpy(o->buf + o->len, p, n);
  o->len += n;
  count_held(o, o->len - n);
}

/* Counts the held lines from `from` on; past the count, the hold ends. */
static void count_held(struct out *o, size_t from) {
  for (const char *q = o->buf + from, *end = o->buf + o->len;
       (q = memchr(q, '\n', (size_t)(end - q))) != NULL; ++q)
    ++o->held_lines;
  if (o->held_lines >= o->hold_lines) {
    o->hold_lines = 0;
    if (o->on_tall != NULL) o->on_tall(o);
  }
}

void out_write_slow(struct out *o, const void *bytes, size_t n) {
  const char *p = bytes;
  if (o->hold_lines != 0) {
    hold(o, p, n);
    return;
  }
  if (o->len > 0 && o->cap - o->len < n) {
    write_all(o, o->buf, o->len);
    o->len = 0;
  }
  if (n >= o->cap) {
    write_all(o, p, n);
  } else {
    memcpy(o->buf + o->len, p, n);
    o->len += n;
  }
}

void out_flush(struct out *o) {
  o->hold_lines = 0;
  write_all(o, o->buf, o->len);
  o->len = 0;
}

unsigned char *out_reserve(struct out *o, size_t n) {
  if (o->cap - o->len < n) {
    if (o->hold_lines == 0 && o->len > 0) {
      write_all(o, o->buf, o->len);
      o->len = 0;
    }
    if (o->cap - o->len < n) {
      size_t cap = o->cap;
      while (cap - o->len < n) cap *= 2;
      o->buf = xrealloc(o->buf, cap);
      o->cap = cap;
    }
  }
  return (unsigned char *)o->buf + o->len;
}

void out_commit_held(struct out *o, size_t n) {
  o->len += n;
  count_held(o, o->len - n);
}
