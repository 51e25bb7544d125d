/* SPDX-License-Identifier: MIT */
/* Points the stdout stream at a memory stream for the length of a call. */
#ifndef SCRIBYTE_ABI_CAPTURE_H
#define SCRIBYTE_ABI_CAPTURE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct capture {
  FILE *saved;
  FILE *memory;
  char *data;
  size_t size;
};

static void capture_begin(struct capture *c) {
  c->data = NULL;
  c->size = 0;
  c->memory = open_memstream(&c->data, &c->size);
  if (c->memory == NULL) abort();
  c->saved = stdout;
  stdout = c->memory;
}

/* Ends the capture; returns 1 when the bytes are exactly `expected`. */
static int capture_end_equals(struct capture *c, const char *what,
                              const char *expected) {
  int same;
  stdout = c->saved;
  fclose(c->memory);
  same = c->size == strlen(expected) && memcmp(c->data, expected, c->size) == 0;
  if (!same)
    fprintf(stderr, "%s: %lu bytes differ from the %lu expected\n", what,
            (unsigned long)c->size, (unsigned long)strlen(expected));
  free(c->data);
  return same;
}

#endif
