/* SPDX-License-Identifier: MIT */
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
  if (o->err != 0 || n == 0) return;
  if (o->before_first_write != NULL) {
    void (*hook)(struct out *) = o->before_first_write;
    /* Cleared before the call, so a hook that itself flushes this output cannot start the hook a
       second time. */
    o->before_first_write = NULL;
    hook(o);
  }
  while (n > 0) {
    /* A write to a pipe may take only part of the bytes; the loop sends the rest. */
    const ssize_t done = write(o->fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      o->err = errno;
      return;
    }
    if (done > 0) o->mid_line = p[done - 1] != '\n';
    p += done;
    n -= (size_t)done;
  }
}

void out_write_slow(struct out *o, const void *bytes, size_t n) {
  const char *p = bytes;
  /* Buffered bytes go out first to keep the order: with cap 8, len 5 and n 4, the five are
     written, then the four are buffered. */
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
  write_all(o, o->buf, o->len);
  /* Emptied even after a failed write: those bytes are dropped and err keeps the reason. */
  o->len = 0;
}

int out_callback(void *ctx, const char *bytes, size_t n) {
  struct out *o = ctx;
  out_put(o, bytes, n);
  return o->err;
}
