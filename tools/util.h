/* SPDX-License-Identifier: MIT */
/* Allocation that cannot fail quietly: out of memory ends the tool. */
#ifndef SCRIBYTE_TOOL_UTIL_H
#define SCRIBYTE_TOOL_UTIL_H

#include <stddef.h>
#include <stdlib.h>

void *xmalloc(size_t n);
void *xrealloc(void *p, size_t n);
void *xcalloc(size_t count, size_t size);

/* Says "out of memory" and ends the process with status 1. */
__attribute__((noreturn)) void out_of_memory(void);

#endif
