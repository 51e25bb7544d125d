/* SPDX-License-Identifier: MIT */
#include "util.h"

#include <stdio.h>

/* Wraps the C allocators so callers never have to test for NULL. */
void out_of_memory(void) {
  fputs("scribyte: out of memory\n", stderr);
  exit(EXIT_FAILURE);
}

void *xmalloc(size_t n) {
  /* malloc(0) may return NULL, which would look like exhaustion. */
  void *p = malloc(n != 0 ? n : 1);
  if (p == NULL) out_of_memory();
  return p;
}

void *xrealloc(void *p, size_t n) {
  /* Losing the old p on failure doesn't matter, because the process exits. */
  p = realloc(p, n != 0 ? n : 1);
  if (p == NULL) out_of_memory();
  return p;
}

void *xcalloc(size_t count, size_t size) {
  void *p = calloc(count != 0 ? count : 1, size != 0 ? size : 1);
  if (p == NULL) out_of_memory();
  return p;
}
