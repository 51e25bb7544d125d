/* SPDX-License-Identifier: MIT */
/*
 * change_call(): through a prepared argument block where the platform's
 * calling convention is known, through libffi everywhere else.
 */
#include "change_call.h"

#include "scribyte.h"

int change_call_to(change_call_target fn, const void *buf, int len,
                   int width, int mark, const struct change_pair *pairs,
                   size_t count) {
#if CHANGE_CALL_BLOCK
  return change_call_block(fn, buf, len, width, mark, pairs, count);
#else
  return change_call_ffi(fn, buf, len, width, mark, pairs, count);
#endif
}

int change_call(const void *buf, int len, int width, int mark,
                const struct change_pair *pairs, size_t count) {
  return change_call_to(scribyte, buf, len, width, mark, pairs, count);
}

size_t change_call_max(void) {
#if CHANGE_CALL_BLOCK
  return change_call_block_max();
#else
  return change_call_ffi_max();
#endif
}
