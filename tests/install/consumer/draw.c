/* SPDX-License-Identifier: MIT */
/* Draws a small dump through the draw library, as lines into a buffer and
   as cursor moves into a callback, and checks both byte for byte. */
#include <stdio.h>
#include <string.h>

#include <scribyte_draw.h>

#include "expected.h"

/* Three bytes in a row of four: the absent byte still takes three hex columns and one text column,
   so the bars keep their places. The line is 33 bytes long. */
#define EXPECTED_LINES                                                     \
  "0x00001000: 48 69 21    | Hi!  |\n"

struct text {
  char bytes[512];
  size_t size;
};

/* Appends each piece after the ones before it and never lets size pass sizeof bytes, so the room
   left cannot wrap below zero. A piece that does not fit is refused whole with 1. */
static int keep(void *ctx, const char *bytes, size_t n) {
  struct text *t = (struct text *)ctx;
  if (n > sizeof t->bytes - t->size) return 1;
  memcpy(t->bytes + t->size, bytes, n);
  t->size += n;
  return 0;
}

int main(void) {
  const struct scribyte_run runs[] = {{1, "\033[7m"}, {2, ""}};
  const struct scribyte_options lines = {4, SCRIBYTE_LINES, SCRIBYTE_PLAIN, 0x1000};
  const struct scribyte_options moves = {4, SCRIBYTE_MOVES, 0, 0};
  char buffer[128];
  struct scribyte_sink into = scribyte_to_buffer(buffer, sizeof buffer);
  struct text got = {{0}, 0};
  struct scribyte_sink callback = scribyte_to_callback(keep, &got);
  int ok = 1;

  /* The length is compared before the bytes, so memcmp stays within what was written; the minus 1
     leaves out the literal's NUL. */
  if (scribyte_draw(&lines, "Hi!", 3, runs, 2, &into) != 0 ||
      into.written != sizeof EXPECTED_LINES - 1 ||
      memcmp(buffer, EXPECTED_LINES, into.written) != 0) {
    puts("draw: the lines differ");
    ok = 0;
  }
  if (scribyte_draw(&moves, "Hi!", 3, runs, 2, &callback) != 0 ||
      got.size != sizeof EXPECTED_DUMP - 1 ||
      memcmp(got.bytes, EXPECTED_DUMP, got.size) != 0) {
    puts("draw: the moves differ from scribyte()'s");
    ok = 0;
  }
  if (ok) puts("draw: ok");
  return ok ? 0 : 1;
}
