/* SPDX-License-Identifier: MIT */
/*
 * Where the tool's output goes: a buffer of its own in front of a file
 * descriptor (standard output or a pager's pipe), written with write(2)
 * so that a failure is known with the errno of the write that failed.
 *
 * Nothing is held back: what is flushed goes out at once. A hook called
 * before the first bytes go out may change the descriptor (to start a
 * pager only once there is something to show).
 */
#ifndef SCRIBYTE_TOOL_OUT_H
#define SCRIBYTE_TOOL_OUT_H

#include <signal.h>
#include <stddef.h>
#include <string.h>

struct out {
  int fd;
  char *buf;
  size_t len, cap;
  int err; /* errno of the first write that failed; nothing is written after */
  /* Called once, before the first write; it may change fd. */
  void (*before_first_write)(struct out *);
  /* Whether the last byte written ended a line; read by signal handlers. */
  volatile sig_atomic_t mid_line;
};

void out_init(struct out *o, int fd, size_t cap);
void out_free(struct out *o);
void out_write_slow(struct out *o, const void *bytes, size_t n);
/* Writes out what is buffered. */
void out_flush(struct out *o);
/* A write callback of the draw library into the struct out at ctx: 0, or
   the output's error. */
int out_callback(void *ctx, const char *bytes, size_t n);

static inline void out_put(struct out *o, const void *bytes, size_t n) {
  if (o->cap - o->len >= n) {
    memcpy(o->buf + o->len, bytes, n);
    o->len += n;
  } else {
    out_write_slow(o, bytes, n);
  }
}

static inline void out_str(struct out *o, const char *s) {
  out_put(o, s, strlen(s));
}

#endif
