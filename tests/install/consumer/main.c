/* SPDX-License-Identifier: MIT */
/* Draws a small dump into memory and checks it byte for byte. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <scribyte.h>

#include "expected.h"

int main(void) {
  const char expected[] = EXPECTED_DUMP;
  char *data = NULL;
  size_t size = 0;
  FILE *memory = open_memstream(&data, &size);
  FILE *saved = stdout;
  int same;

  if (memory == NULL) return 2;
  stdout = memory;
  scribyte("Hi!", 3, 4, 1, "\033[7m", 2, "", -1);
  stdout = saved;
  fclose(memory);
  same = size == sizeof expected - 1 && memcmp(data, expected, size) == 0;
  free(data);
  puts(same ? "c: ok" : "c: the dump differs");
  /* The same dump on the real standard output, as a user sees it. */
  scribyte("Hi!", 3, 4, 1, "\033[7m", 2, SCRIBYTE_END);
  putchar('\n');
  return same ? 0 : 1;
}
