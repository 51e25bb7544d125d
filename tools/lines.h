/*
 * The line writer: turns what the library draws with cursor moves into
 * plain lines, one a row, for pipes, files and pagers.
 *
 * During a library call `stdout` is the line writer's stream. It reads the
 * library's bytes as a VT100-family terminal would: ESC 7 starts a row
 * (its saved rendition is the one a line starts with: the default), ESC 8
 * goes back to the row's start and brings that rendition back, CSI n C
 * moves right, CSI ... m adds to the rendition, any other byte is a
 * character in the cell under the cursor, and a line feed ends the row.
 * A finished row is written as its cells from left to right: each run of
 * cells in one rendition behind one SGR that sets it from scratch, cells
 * never written as blanks, and the row's offset counted in the whole input
 * (eight hex digits or more). Without colour, only the characters.
 *
 * So a line shows, cell for cell, what the library's bytes show on a
 * terminal. Most rows are laid out the way the library draws a row
 * (header, frame, then each byte's pair and character, both behind one
 * attribute string): such a row is compared with the stream such a row
 * must be, in one attribute string or in strings of one length, or read
 * byte by byte, and its line written straight from that; any other row is
 * read cell by cell into a grid. Each way writes the same line.
 */
#ifndef SCRIBYTE_TOOL_LINES_H
#define SCRIBYTE_TOOL_LINES_H

#include <stdint.h>
#include <stdio.h>

#include "out.h"

enum lines_mode {
  LINES_PLAIN,  /* characters only, no escape byte */
  LINES_COLOUR, /* characters and their renditions, as SGR */
  LINES_RAW,    /* the library's bytes unchanged */
};

struct lines;

struct lines *lines_new(struct out *out, enum lines_mode mode);
void lines_free(struct lines *lw);

/* For tests: every row read into the cell grid, the one way that reads
   any stream, so that the other ways can be held to it. */
void lines_grid_only(struct lines *lw, int on);

/* The stream that stands for standard output during one library call. */
FILE *lines_stream(struct lines *lw);

/* Before a call whose first row starts at `offset` in the input. */
void lines_begin(struct lines *lw, uint64_t offset, int width);
/* After it: the last row is written. */
void lines_end(struct lines *lw);

#endif
