/* SPDX-License-Identifier: MIT */
/* The bytes of two small dumps, written out by hand, for the callers that
   check the shared object from C: "Hi!" at four bytes a row, without
   changes and with a reverse-video run and an empty string. */
#ifndef SCRIBYTE_ABI_EXPECTED_H
#define SCRIBYTE_ABI_EXPECTED_H

#define HI_FRAME "\0337\033[0;31m0x00000000:\0338\033[23C\033[0;31m | \033[4C |"

static const char kPlainHi[] =
    HI_FRAME
    "\0338\033[12C\033[1;34m48 \0338\033[26C\033[1;34mH"
    "\0338\033[15C\033[1;34m69 \0338\033[27C\033[1;34mi"
    "\0338\033[18C\033[1;34m21 \0338\033[28C\033[1;34m!"
    "\0338\033[30C\033[0m";

static const char kChangedHi[] =
    HI_FRAME
    "\0338\033[12C\033[1;34m48 \0338\033[26C\033[1;34mH"
    "\0338\033[15C\033[7m69 \0338\033[27C\033[7mi"
    "\0338\033[18C21 \0338\033[28C!"
    "\0338\033[30C\033[0m";

#endif
