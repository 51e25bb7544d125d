/* SPDX-License-Identifier: MIT */
/*
 * --diff: two inputs read side by side in windows of whole rows, each
 * window's bytes coloured as a dump's (the same marks and patterns, found
 * in each input on its own) and handed to the comparison (diff.c), whose
 * lines go into the tool's output.
 *
 * The status is cmp's: 0 for equal inputs, 1 for different ones, 2 for
 * trouble (an input that cannot be opened or read, or changes size while
 * it is read; an output that cannot be written). A reader that goes away
 * ends the comparison quietly: 1 when a difference had been seen, else 2.
 */
#ifndef SCRIBYTE_TOOL_COMPARE_H
#define SCRIBYTE_TOOL_COMPARE_H

#include <stdint.h>

#include "diff.h"
#include "out.h"
#include "paint.h"

enum { COMPARE_EQUAL = 0, COMPARE_DIFFERENT = 1, COMPARE_TROUBLE = 2 };

struct compare {
  const char *path[2];  /* "-" is standard input */
  const char *name[2];  /* as messages show them */
  uint64_t skip, limit; /* for both */
  struct paint *paint;  /* A's colours; B gets a copy with its own search */
  struct diff_config look; /* width, colour, squeeze, side by side, mark */
  struct out *out;
};

int compare_run(const struct compare *c);

#endif
