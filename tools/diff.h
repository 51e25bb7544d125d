/* SPDX-License-Identifier: MIT */
/*
 * Comparing two inputs row by row, drawn through the draw library's lines
 * form, window by window in constant memory.
 *
 * Rows where both inputs hold the same bytes are squeezed into one "*"
 * line for each run of them (without squeeze they are drawn, once, or on
 * both sides). A row where they differ is drawn for both, each byte that
 * differs in the mark's rendition written after the byte's own string
 * (so that it shows over the colours of --classes, --mark and --find):
 *
 *   side by side   A's row, two blanks, B's row, on one line
 *   stacked        A's row, B's row, then a marker line: "^^" under each
 *                  pair that differs and "^" under its character, "++"
 *                  and "+" under bytes that only the longer input holds
 *
 * The marker line is there with and without colour, so that a reader and
 * grep see the differences in plain text. Rows that only the longer input
 * reaches follow a line "only in NAME:" and are drawn as the tool draws a
 * dump (squeezed as it squeezes); side by side, on that input's side.
 *
 * The last line counts the bytes that differ and their runs, the first
 * run's offset, and the longer input's extra bytes; inputs that are equal
 * get that one line alone, unless their rows were drawn (no squeeze).
 */
#ifndef SCRIBYTE_TOOL_DIFF_H
#define SCRIBYTE_TOOL_DIFF_H

#include <stddef.h>
#include <stdint.h>

#include "scribyte_draw.h"

/* The SGR string of a byte's attribute id. */
typedef const char *diff_attr_fn(void *ctx, uint32_t id);

/* The rendition of a differing byte unless another is asked for: bold,
   underlined, red. */
#define DIFF_MARK "\033[1;4;31m"

struct diff_side {
  const char *name;      /* as messages show it: "'a.bin'", "standard input" */
  diff_attr_fn *attr_of; /* NULL: every byte in SCRIBYTE_DEFAULT_ATTR */
  void *ctx;
};

struct diff_config {
  int width;            /* bytes a row, 1 or more */
  uint64_t offset;      /* the offset shown for the first byte */
  int colour;
  int squeeze;
  int side_by_side;
  const char *mark;     /* SGR string of a differing byte; NULL: DIFF_MARK */
  struct diff_side a, b;
  scribyte_write_fn *write; /* every byte of output; non-zero ends the diff */
  void *ctx;
};

/* A side's attribute strings with the mark behind them, by id. */
struct diff_marked {
  char **by_id;
  size_t count;
};

struct diff {
  struct diff_config c;
  size_t mark_len;
  struct diff_marked marked[2];

  uint64_t at;              /* offset (from the first byte) of the next window */
  uint64_t length[2];       /* bytes seen of each input */
  uint64_t differing, nruns, first; /* bytes and runs that differ, the first */
  int in_run;               /* the byte before the next window differed */
  int star_pending;         /* equal rows not yet shown as "*" */
  int drawn;                /* a row has been drawn */
  int done;

  /* The rows that only the longer input reaches. */
  int tail_side;            /* -1 before any */
  void *tail_state;
  size_t tail_prefix;       /* blanks in front of each tail line, side by side */
  int tail_line_start;

  /* Each side's rows: one drawing state, set up again for each row, so
     that the library learns each side's strings once. */
  void *row_state[2];
  const char *known[2][64]; /* each side's strings of small ids */

  /* Scratch, sized by the width. */
  struct scribyte_run *runs;
  size_t runs_cap;
  char *line;
  size_t line_cap;
  unsigned char *flags;     /* per byte of a row: differs, or only one side */
  int err;
};

/* Sets up a comparison; the config's strings must outlive it. */
void diff_init(struct diff *d, const struct diff_config *config);
void diff_free(struct diff *d);

/*
 * The next window of both inputs: na bytes of A and nb bytes of B that
 * start at the same offset. An input gives fewer bytes than the other
 * only when it has ended there (and 0 in every window after). Every
 * window but the last holds a whole number of rows of the longer. ids_a
 * and ids_b are the bytes' attribute ids, or NULL for all 0. Returns 0
 * or the write callback's non-zero result, after which nothing more is
 * written.
 */
int diff_window(struct diff *d, const unsigned char *a, const uint32_t *ids_a,
                size_t na, const unsigned char *b, const uint32_t *ids_b,
                size_t nb, int last);

/* After the last window: the closing line. Returns 0 or the callback's
   result. */
int diff_finish(struct diff *d);

/* Whether a difference has been seen so far (bytes or lengths). */
int diff_found(const struct diff *d);

#endif
