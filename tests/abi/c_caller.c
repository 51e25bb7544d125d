/* SPDX-License-Identifier: MIT */
/* A C99 program that includes the public header and links -lscribyte. */
#define _POSIX_C_SOURCE 200809L

#include <scribyte.h>

#include "capture.h"
#include "expected.h"

int main(void) {
  static const unsigned char hi[] = {0x48, 0x69, 0x21};
  struct capture c;
  int ok = 1;
  int result;

  capture_begin(&c);
  result = scribyte(hi, 3, 4, SCRIBYTE_NO_MARK);
  ok &= capture_end_equals(&c, "no changes", kPlainHi) && result == 0;

  capture_begin(&c);
  result = scribyte(hi, 3, 4, 1, "\033[7m", 2, "", -1);
  ok &= capture_end_equals(&c, "change list", kChangedHi) && result == 0;

  /* The ready terminating pair goes back to the default attributes. */
  capture_begin(&c);
  result = scribyte(hi, 3, 4, 1, "\033[7m", 2, SCRIBYTE_END);
  ok &= capture_end_equals(
            &c, "SCRIBYTE_END",
            HI_FRAME
            "\0338\033[12C\033[1;34m48 \0338\033[26C\033[1;34mH"
            "\0338\033[15C\033[7m69 \0338\033[27C\033[7mi"
            "\0338\033[18C\033[1;34m21 \0338\033[28C\033[1;34m!"
            "\0338\033[30C\033[0m") &&
        result == 0;

  return ok ? 0 : 1;
}
