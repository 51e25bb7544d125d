/* SPDX-License-Identifier: MIT */
/*
 * Drawing an input window by window through libscribyte-draw: each window
 * of whole rows (the input's last one may end inside a row) is one
 * scribyte_window() call with the runs of its bytes, written into the
 * tool's output buffer.
 *
 * Every byte has an attribute id; a window's runs are where the id
 * changes, counted on from the windows before (id 0 is the library's
 * default string). The library keeps everything else between windows:
 * the string in force, the squeeze and the row held back in case it is
 * the last.
 */
#ifndef SCRIBYTE_TOOL_DRAW_H
#define SCRIBYTE_TOOL_DRAW_H

#include <stddef.h>
#include <stdint.h>

#include "out.h"
#include "scribyte_draw.h"

/* The attribute string of an id; id 0 is SCRIBYTE_DEFAULT_ATTR. */
typedef const char *attr_of_fn(void *ctx, uint32_t id);

enum { KNOWN_ATTRS = 64 };

struct draw {
  struct out *out;
  attr_of_fn *attr_of;
  void *ctx;
  struct scribyte_options options;
  void *state; /* the library's, for one dump */
  size_t state_size;
  struct scribyte_run *runs; /* a window's */
  size_t runs_cap;
  uint32_t current;    /* the id in force at the next byte */
  uint64_t drawn;      /* bytes of this dump drawn so far */
  const char *known[KNOWN_ATTRS]; /* the strings of small ids */
};

/* Returns 0, or EINVAL for options the library refuses. */
int draw_init(struct draw *d, struct out *out, attr_of_fn *attr_of, void *ctx,
              const struct scribyte_options *options);
void draw_free(struct draw *d);
/* A new dump, whose first byte is shown at `offset` (the lines form). */
void draw_begin(struct draw *d, uint64_t offset);
/* Draws n bytes (whole rows, but for the dump's last window) with their
   ids (NULL: every id 0). `last` ends the dump. A dump of the moves form
   that holds no byte at all draws nothing, not even its closing move.
   Returns 0, or the errno value of the library call (the output's own
   error when the output failed). */
int draw_window(struct draw *d, const unsigned char *data, const uint32_t *ids,
                size_t n, int last);

/* As draw_window(), with each byte's id given by a table of the byte's
   value (--classes, where no mark or pattern lies): no array of ids is
   made, and the library draws from a table of their strings. */
int draw_window_mapped(struct draw *d, const unsigned char *data,
                       const uint32_t table[256], size_t n, int last);

/* The hexadecimal digits of an offset as a row of lines shows it: 8, more
   past 4 GiB. */
int draw_offset_digits(uint64_t offset);
/* The columns of a row of `width` bytes in the lines form whose offset is
   `offset`: 4 width + 8 and the offset's digits. */
size_t draw_row_columns(int width, uint64_t offset);

#endif
