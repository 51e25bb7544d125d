/* SPDX-License-Identifier: MIT */
/*
 * What colour each byte gets: its class (--classes), the mark it lies in
 * (--mark) and the pattern found over it (--find). The three give the
 * byte an attribute id; the id's string is made the first time it is
 * needed, and each exists once.
 *
 *   id = class + 6 * (mark + (marks + 1) * find)
 *
 * class 0 is "no --classes", mark 0 and find 0 are "none", so id 0 is the
 * library's default.
 */
#ifndef SCRIBYTE_TOOL_PAINT_H
#define SCRIBYTE_TOOL_PAINT_H

#include <stddef.h>
#include <stdint.h>

struct mark {
  uint64_t start, end; /* offsets in the input */
  const char *text;    /* as given, for messages */
  char *sgr;           /* ESC [ SGR m */
};

/* A pattern is searched for with Knuth, Morris and Pratt's automaton, fed
   every byte of the input once, across windows: linear in the input
   whatever the pattern. */
struct find {
  unsigned char *bytes;
  size_t len;
  char *sgr;
  size_t *border;       /* of each prefix: its longest proper border */
  size_t matched;       /* bytes of the pattern matched before scanned_to */
  uint64_t scanned_to;  /* the next input byte to feed the automaton */
  uint64_t covered_to;  /* the end of the last occurrence seen */
};

struct paint {
  int classes;
  struct mark *marks; /* sorted, not overlapping */
  size_t nmarks;
  struct find *finds;
  size_t nfinds;
  size_t lookahead; /* bytes past a window that a search needs */

  size_t next_mark;
  uint32_t class_id[256];
  char **attrs; /* by id, made when needed */
  size_t nattrs;
  uint16_t *found; /* per byte of a window: the find over it, or 0 */
  size_t found_cap;
};

void paint_init(struct paint *p);
void paint_free(struct paint *p);
/* The colours of a second input: the same classes, marks and patterns,
   with a search state and strings of its own (made by paint_restart()).
   The marks and the patterns' bytes stay from's; paint_free_copy() gives
   back the rest. */
void paint_copy(struct paint *to, const struct paint *from);
void paint_free_copy(struct paint *p);
/* Any colour beyond the default? Without, every id is 0. */
int paint_active(const struct paint *p);
/* Only --classes: each byte's id is class_id[byte]. */
int paint_classes_only(const struct paint *p);
/* A new input, read from its first byte on. */
void paint_restart(struct paint *p);
/* The ids of n bytes at `offset` in the input. data holds `avail` bytes
   (n of the window, then up to `lookahead` more, fewer only at the end of
   the input). Windows come in order. Returns 1 when the ids follow from
   the bytes alone (no mark or pattern in the window): then bytes that are
   equal have equal ids. */
int paint_ids(struct paint *p, const unsigned char *data, size_t n,
               size_t avail, uint64_t offset, uint32_t *ids);
const char *paint_attr(void *paint, uint32_t id);

#endif
