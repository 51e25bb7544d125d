/* SPDX-License-Identifier: MIT */
/* Draws a small packet-like buffer with a few coloured runs. */
#include <stdio.h>
#include <string.h>

#include "scribyte.h"

int main(void) {
  unsigned char packet[64];
  const char *text = "GET /index.html HTTP/1.1\r\nHost: example\r\n\r\n";
  size_t text_len = strlen(text);
  size_t i;

  memcpy(packet, text, text_len);
  for (i = text_len; i < sizeof packet; ++i)
    packet[i] = (unsigned char)(i * 37u);

  /* The method in reverse video, the path in green, the line ends in
     yellow, the trailing bytes in magenta. */
  scribyte(packet, (int)sizeof packet, 16, 0,
           "\033[7m", 3,                    /* "GET" */
           SCRIBYTE_DEFAULT_ATTR, 4,
           "\033[32m", 15,                  /* "/index.html" */
           SCRIBYTE_DEFAULT_ATTR, 24,
           "\033[33m", 26,                  /* "\r\n" */
           SCRIBYTE_DEFAULT_ATTR, (int)text_len,
           "\033[35m", -1);                 /* the rest, to the end */
  putchar('\n');
  return 0;
}
