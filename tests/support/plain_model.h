/* SPDX-License-Identifier: MIT */
/* The dump drawn the plain way: one formatted write to stdout per piece.
 * Slow and obviously right; the library's fast writer is checked against
 * it byte for byte. Same arguments and same obligations as scribyte(). */
#ifndef SCRIBYTE_PLAIN_MODEL_H
#define SCRIBYTE_PLAIN_MODEL_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

int plain_scribyte(const void *buf, int len, int width, int mark, ...);
int plain_vscribyte(const void *buf, int len, int width, int mark,
                    va_list changes);

#ifdef __cplusplus
}
#endif

#endif
