/* SPDX-License-Identifier: MIT */
/* The lines form drawn the plain way: one formatted write per piece, cell
 * by cell, from the rules in scribyte_draw.h. Slow and obviously right;
 * the draw library's lines are checked against it byte for byte. */
#ifndef SCRIBYTE_LINES_MODEL_H
#define SCRIBYTE_LINES_MODEL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "scribyte_draw.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the lines of `size` bytes at `data`, `width` (1 or more) a row,
   the first byte shown as `offset`, with the runs (offsets increasing,
   strings of SGR sequences), in colour unless `plain`, squeezed if
   `squeeze`, into `out`. The caller keeps offset + size - 1 within 64
   bits. */
void plain_lines(FILE *out, const void *data, size_t size, int width,
                 uint64_t offset, const struct scribyte_run *runs, size_t nruns,
                 int plain, int squeeze);

#ifdef __cplusplus
}
#endif

#endif
