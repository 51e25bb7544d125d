/*
 * Where the tool's output goes: a buffer of its own in front of a file
 * descriptor (standard output or a pager's pipe), written with write(2)
 * so that a failure is known with the errno of the write that failed.
 *
 * The first lines can be held back until they pass a count (the height of
 * the terminal): only then is it known that the dump needs a pager.
 */
#ifndef SCRIBYTE_TOOL_OUT_H
#define SCRIBYTE_TOOL_OUT_H

#include <stddef.h>
#include <string.h>

struct out {
  int fd;
  /* Tests receive the bytes here instead of a descriptor. */
  void (*sink)(void *ctx, const char *bytes, size_t n);
  void *ctx;
  char *buf;
  size_t len, cap;
  int err; /* errno of the first write that failed; nothing is written after */
  /* Holding the first lines: while hold_lines is not 0, nothing goes out;
     once the held text has hold_lines line feeds, on_tall() is called
     (it may change fd) and the text goes out. */
  size_t hold_lines, held_lines;
  void (*on_tall)(struct out *);
};

void out_init(struct out *o, int fd, size_t cap);
void out_free(struct out *o);
void out_write_slow(struct out *o, const void *bytes, size_t n);
/* Writes out what is buffered (and what is held). */
void out_flush(struct out *o);

static inline void out_put(struct out *o, const void *bytes, size_t n) {
  if (o->cap - o->len >= n && o->hold_lines == 0) {
    memcpy(o->buf + o->len, bytes, n);
    o->len += n;
  } else {
    out_write_slow(o, bytes, n);
  }
}

/* Room for n bytes at the end of the buffer, then out_commit(n). */
unsigned char *out_reserve(struct out *o, size_t n);
void out_commit_held(struct out *o, size_t n);
static inline void out_commit(struct out *o, size_t n) {
  if (o->hold_lines == 0)
    o->len += n;
  else
    out_commit_held(o, n);
}

static inline void out_str(struct out *o, const char *s) {
  out_put(o, s, strlen(s));
}

#endif
