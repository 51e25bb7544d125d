/* SPDX-License-Identifier: MIT */
/*
 * One scribyte() call with a change list whose length is known only at run
 * time. C has no way to spell such a call, so it is built from an array.
 */
#ifndef SCRIBYTE_CHANGE_CALL_H
#define SCRIBYTE_CHANGE_CALL_H

#include <stddef.h>

/* One pair of the change list: from the byte where it is taken on, bytes
   are drawn with `attr`, until the byte at offset `next`. The layout is a
   pointer and an int, as the pair travels in the variable arguments. */
struct change_pair {
  const char *attr;
  int next;
};

/* Calls scribyte(buf, len, width, mark, pairs[0].attr, pairs[0].next, ...,
   pairs[count - 1].attr, pairs[count - 1].next). The caller ends the list
   itself: the last pair that can be read carries an offset never met.
   Returns 0 once the call has been made, or an errno value when it could
   not be (the list is too long to pass, or no stack can be had for it). */
int change_call(const void *buf, int len, int width, int mark,
                const struct change_pair *pairs, size_t count);

/* The longest list change_call() passes. */
size_t change_call_max(void);

/* A function called as scribyte() is. */
typedef int (*change_call_target)(const void *buf, int len, int width,
                                  int mark, ...);

/* change_call() to another such function (the benchmark calls the plain
   model this way, to time both the same way). */
int change_call_to(change_call_target fn, const void *buf, int len,
                   int width, int mark, const struct change_pair *pairs,
                   size_t count);

/* The ways the call is made; change_call() takes the first the platform
   has. Each returns and limits as change_call() does.

   A prepared argument block, where the calling convention is known: on
   x86-64 System V the pairs are laid out in memory exactly as on the
   stack of the call, so the list is one copy. */
#if defined(__x86_64__) && !defined(__ILP32__) && !defined(_WIN32) && \
    !defined(__CYGWIN__)
#define CHANGE_CALL_BLOCK 1
int change_call_block(change_call_target fn, const void *buf, int len,
                      int width, int mark, const struct change_pair *pairs,
                      size_t count);
size_t change_call_block_max(void);
#else
#define CHANGE_CALL_BLOCK 0
#endif

/* libffi, which knows the calling convention of every platform it
   supports, and describes and copies each argument on every call. */
int change_call_ffi(change_call_target fn, const void *buf, int len,
                    int width, int mark, const struct change_pair *pairs,
                    size_t count);
size_t change_call_ffi_max(void);

#endif
