/* SPDX-License-Identifier: MIT */
/* The dump of "Hi!", 4 bytes a row, byte 1 in reverse video and byte 2
   with an empty attribute string. */
#ifndef CONSUMER_EXPECTED_H
#define CONSUMER_EXPECTED_H

#define EXPECTED_DUMP                                                  \
  "\0337\033[0;31m0x00000000:\0338\033[23C\033[0;31m | \033[4C |"      \
  "\0338\033[12C\033[1;34m48 \0338\033[26C\033[1;34mH"                 \
  "\0338\033[15C\033[7m69 \0338\033[27C\033[7mi"                       \
  "\0338\033[18C21 \0338\033[28C!"                                     \
  "\0338\033[30C\033[0m"

#endif
