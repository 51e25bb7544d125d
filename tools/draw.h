/*
 * Drawing an input window by window: each run of rows that are shown is
 * one library call, with the change list of its bytes, made while
 * `stdout` is the line writer's stream.
 *
 * Every byte has an attribute id; the change list of a call is where the
 * id changes, starting from id 0, the library's default. Rows identical
 * to the row before them, in bytes and ids, are squeezed into one "*"
 * line, except the input's last row.
 */
#ifndef SCRIBYTE_TOOL_DRAW_H
#define SCRIBYTE_TOOL_DRAW_H

#include <stddef.h>
#include <stdint.h>

#include "change_call.h"
#include "lines.h"
#include "out.h"

/* The attribute string of an id; id 0 is SCRIBYTE_DEFAULT_ATTR. */
typedef const char *attr_of_fn(void *ctx, uint32_t id);

/* A change list being built: where the ids change, as library pairs.
   slots[0] is not a pair: its .next is the call's mark, so that each
   change ends the pair before it the same way, the first one included. */
enum { KNOWN_ATTRS = 64 };
struct changes {
  struct change_pair *slots;
  size_t count, cap; /* slots, the first included */
  uint32_t current;
  const char *known[KNOWN_ATTRS]; /* the attribute strings of small ids */
};
void changes_clear(struct changes *c);
/* The pairs of the list, the mark's slot not counted. */
static inline size_t changes_pairs(const struct changes *c) { return c->count - 1; }
/* Adds the changes of n bytes whose ids are `ids`; the first of them is at
   offset `at` of the call. */
void changes_add(struct changes *c, const uint32_t *ids, size_t n, int at,
                 attr_of_fn *attr_of, void *ctx);
/* Makes the call scribyte(data, len, width, mark, pairs...) with `stdout`
   being `stream`. Returns 0, or the errno of a call that could not be
   made. */
int changes_call(const struct changes *c, FILE *stream, const void *data,
                 int len, int width);

struct draw {
  struct lines *lines;
  struct out *out; /* for the "*" lines */
  attr_of_fn *attr_of;
  void *ctx;
  int width;
  int squeeze;
  size_t max_pairs; /* a call ends before its list grows past this */

  /* The last row of the previous window. */
  unsigned char *prev;
  uint32_t *prev_ids;
  size_t prev_len;
  int prev_from_bytes;
  int squeezing;

  struct changes changes;
  int err;
};

void draw_init(struct draw *d, struct lines *lines, struct out *out,
               attr_of_fn *attr_of, void *ctx, int width, int squeeze);
void draw_free(struct draw *d);
/* A new input: no row before the next. */
void draw_restart(struct draw *d);
/* Draws n bytes (whole rows, but for the input's last row) that start at
   `offset` in the input; ids may be NULL when every id is 0;
   `ids_from_bytes` says that equal bytes have equal ids in this window.
   `last` says that the window ends the input. Returns 0 or the errno of a
   call that could not be made. */
int draw_window(struct draw *d, const unsigned char *data, const uint32_t *ids,
                int ids_from_bytes, size_t n, uint64_t offset, int last);

#endif
