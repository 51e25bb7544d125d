/* SPDX-License-Identifier: MIT */
/* The packet of demo.c through libscribyte-draw: as coloured lines on
   standard output, then as plain lines drawn into a buffer of our own. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scribyte_draw.h"

int main(void) {
  unsigned char packet[64];
  const char *text = "GET /index.html HTTP/1.1\r\nHost: example\r\n\r\n";
  size_t text_len = strlen(text);
  size_t i;

  memcpy(packet, text, text_len);
  for (i = text_len; i < sizeof packet; ++i)
    packet[i] = (unsigned char)(i * 37u);

  /* From each offset on, the string given. */
  const struct scribyte_run runs[] = {
      {0, "\033[7m"},                 /* "GET" */
      {3, SCRIBYTE_DEFAULT_ATTR},
      {4, "\033[32m"},                /* "/index.html" */
      {15, SCRIBYTE_DEFAULT_ATTR},
      {24, "\033[33m"},               /* "\r\n" */
      {26, SCRIBYTE_DEFAULT_ATTR},
      {text_len, "\033[35m"},         /* the rest */
  };
  const size_t nruns = sizeof runs / sizeof runs[0];

  /* Lines, in colour, the first row labelled 0x1000. */
  struct scribyte_options lines = {16, SCRIBYTE_LINES, 0, 0x1000};
  struct scribyte_sink out = scribyte_to_stream(stdout);
  int err = scribyte_draw(&lines, packet, sizeof packet, runs, nruns, &out);
  if (err) {
    fprintf(stderr, "lines: %s\n", strerror(err));
    return 1;
  }

  /* Plain lines into memory: measured first, then drawn. */
  lines.flags = SCRIBYTE_PLAIN;
  struct scribyte_sink measure = scribyte_to_buffer(NULL, 0);
  err = scribyte_draw(&lines, packet, sizeof packet, runs, nruns, &measure);
  if (err != ENOBUFS && err != 0) {
    fprintf(stderr, "plain: %s\n", strerror(err));
    return 1;
  }
  char *text_dump = malloc(measure.written + 1);
  if (!text_dump)
    return 1;
  struct scribyte_sink into = scribyte_to_buffer(text_dump, measure.written);
  err = scribyte_draw(&lines, packet, sizeof packet, runs, nruns, &into);
  if (err) {
    fprintf(stderr, "plain: %s\n", strerror(err));
    free(text_dump);
    return 1;
  }
  text_dump[into.written] = '\0';
  printf("\n%zu bytes of plain lines:\n%s", into.written, text_dump);
  free(text_dump);
  return 0;
}
