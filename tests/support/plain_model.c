/* SPDX-License-Identifier: MIT */
#include "plain_model.h"

#include <stdio.h>

/* Column counts are 64-bit: 4w + 14 passes 32 bits for widths near
   INT_MAX, and is negative for widths below -3. */
static void restore_and_move(long long column) {
  printf("%s\033[%lldC", "\0338", column);
}

/* The list holds pairs, an attribute string and then the int offset of the next change; mark is
   the offset of the first. */
int plain_vscribyte(const void *buf, int len, int width, int mark,
                    va_list changes) {
  const unsigned char *bytes = (const unsigned char *)buf;
  const long long w = width;
  const char *attr = "\033[1;34m";
  int pending = mark;
  int offset = 0;

  if (len > 0 && width >= 1) {
    for (;;) {
      int k;
      printf("\0337");
      printf("\033[0;31m0x%08X:", (unsigned)offset);
      restore_and_move(3 * w + 11);
      /* The move ends at column 3w + 11 and " | " takes three more, so the text starts at 3w + 14:
         column 62 for width 16. */
      printf("\033[0;31m | \033[%iC |", width);
      for (k = 0; k < width; ++k) {
        unsigned char b;
        /* Tested by equality, once per byte, so offsets must strictly ascend; one already passed
           never matches, and the rest of the list stays unread. */
        if (offset == pending) {
          attr = va_arg(changes, const char *);
          if (attr == NULL) attr = "";
          pending = va_arg(changes, int);
        }
        b = bytes[offset];
        restore_and_move(12 + 3LL * k);
        printf("%s%02X ", attr, b);
        restore_and_move(3 * w + 14 + k);
        printf("%s%c", attr, (b >= 0x20 && b <= 0x7E) ? b : '.');
        ++offset;
        /* Leaves before the newline, so even a full last row is not followed by an empty one. */
        if (offset >= len) goto closing;
      }
      printf("\033[0m");
      puts("");
    }
  }
closing:
  /* Empty input and widths below 1 come here too, with no row drawn. */
  restore_and_move(4 * w + 14);
  printf("\033[0m");
  return 0;
}

int plain_scribyte(const void *buf, int len, int width, int mark, ...) {
  va_list changes;
  int result;
  va_start(changes, mark);
  result = plain_vscribyte(buf, len, width, mark, changes);
  va_end(changes);
  return result;
}
