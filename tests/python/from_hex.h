/* SPDX-License-Identifier: MIT */
/*
 * The reference programs' arguments: bytes spelled in hex, two digits a
 * byte, decoded into a heap block with a NUL after them (so that an
 * attribute string can be passed as it is). Exits with 2 on a digit that
 * is not hex and 3 when memory runs out.
 */
#ifndef SCRIBYTE_TESTS_PYTHON_FROM_HEX_H
#define SCRIBYTE_TESTS_PYTHON_FROM_HEX_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char *from_hex(const char *hex, size_t *size) {
  size_t n = strlen(hex) / 2;
  unsigned char *bytes = malloc(n + 1);
  if (bytes == NULL) exit(3);
  for (size_t i = 0; i < n; ++i) {
    unsigned value;
    if (sscanf(hex + 2 * i, "%2x", &value) != 1) exit(2);
    bytes[i] = (unsigned char)value;
  }
  bytes[n] = '\0';
  *size = n;
  return bytes;
}

#endif
