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

#endif
