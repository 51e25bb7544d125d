/* SPDX-License-Identifier: MIT */
#include "lines_model.h"

#include <string.h>

/* The rendition of the cell before on the line: the reset one, the red of
   the frame, or a run's string (by its content). */
enum pen_kind { PEN_RESET, PEN_FRAME, PEN_STRING };
struct pen {
  enum pen_kind kind;
  const char *text;
};

/* An SGR string sets its rendition from scratch when its first parameter
   is empty or 0. */
static int from_scratch(const char *s) {
  size_t i = 2; /* behind ESC [ */
  while (s[i] == '0') ++i;
  return s[i] == ';' || s[i] == 'm';
}

/* What goes in front of a cell drawn in `attr` after a cell in *pen. */
static void enter(FILE *out, struct pen *pen, const char *attr) {
  if (attr[0] == '\0') { /* the reset rendition */
    if (pen->kind != PEN_RESET) fputs("\033[0m", out);
    pen->kind = PEN_RESET;
    return;
  }
  if (pen->kind == PEN_STRING && strcmp(pen->text, attr) == 0) return;
  if (pen->kind != PEN_RESET && !from_scratch(attr)) fputs("\033[0m", out);
  fputs(attr, out);
  pen->kind = PEN_STRING;
  pen->text = attr;
}

static void enter_reset(FILE *out, struct pen *pen) {
  if (pen->kind != PEN_RESET) fputs("\033[0m", out);
  pen->kind = PEN_RESET;
}

/* The string in force at byte i. */
static const char *attr_at(size_t i, const struct scribyte_run *runs,
                           size_t nruns) {
  const char *attr = SCRIBYTE_DEFAULT_ATTR;
  size_t r;
  for (r = 0; r < nruns && runs[r].offset <= i; ++r) attr = runs[r].attr;
  return attr;
}

static int glyph(unsigned char b) { return b >= 0x20 && b <= 0x7E ? b : '.'; }

static void put_line(FILE *out, const unsigned char *bytes, size_t start,
                     size_t len, size_t w, uint64_t shown,
                     const struct scribyte_run *runs, size_t nruns,
                     int colour) {
  struct pen pen = {PEN_RESET, NULL};
  size_t k;
  if (colour) fputs("\033[0;31m", out);
  if (shown >> 32 == 0)
    fprintf(out, "0x%08llX:", (unsigned long long)shown);
  else
    fprintf(out, "0x%llX:", (unsigned long long)shown);
  if (colour) fputs("\033[0m", out);
  fputs(" ", out);
  for (k = 0; k < w; ++k) {
    if (k < len) {
      if (colour) enter(out, &pen, attr_at(start + k, runs, nruns));
      fprintf(out, "%02X ", bytes[start + k]);
    } else {
      if (colour) enter_reset(out, &pen);
      /* The last missing cell's blank is the separator's. */
      fputs(k + 1 < w ? "   " : "  ", out);
    }
  }
  if (colour) fputs("\033[0;31m", out);
  fputs(len == w ? "| " : " | ", out);
  pen.kind = PEN_FRAME;
  for (k = 0; k < w; ++k) {
    if (k < len) {
      if (colour) enter(out, &pen, attr_at(start + k, runs, nruns));
      fputc(glyph(bytes[start + k]), out);
    } else {
      if (colour) enter_reset(out, &pen);
      fputc(' ', out);
    }
  }
  if (colour) fputs("\033[0;31m", out);
  fputs(" |", out);
  if (colour) fputs("\033[0m", out);
  fputs("\n", out);
}

/* Whether the full rows at a and b hold the same bytes in the same
   strings. */
static int same_rows(const unsigned char *bytes, size_t a, size_t b, size_t w,
                     const struct scribyte_run *runs, size_t nruns) {
  size_t k;
  for (k = 0; k < w; ++k) {
    if (bytes[a + k] != bytes[b + k]) return 0;
    if (strcmp(attr_at(a + k, runs, nruns), attr_at(b + k, runs, nruns)) != 0)
      return 0;
  }
  return 1;
}

void plain_lines(FILE *out, const void *data, size_t size, int width,
                 uint64_t offset, const struct scribyte_run *runs, size_t nruns,
                 int plain, int squeeze) {
  const unsigned char *bytes = (const unsigned char *)data;
  const size_t w = (size_t)width;
  int starred = 0;
  size_t start;
  for (start = 0; start < size; start += w) {
    const size_t len = size - start < w ? size - start : w;
    const int last = start + len == size;
    if (squeeze && start > 0 && !last &&
        same_rows(bytes, start - w, start, w, runs, nruns)) {
      if (!starred) fputs("*\n", out);
      starred = 1;
      continue;
    }
    starred = 0;
    put_line(out, bytes, start, len, w, offset + start, runs, nruns, !plain);
  }
}
