/* SPDX-License-Identifier: MIT */
/*
 * The change list's call through libffi, which knows the calling
 * convention of every platform it supports.
 */
#define _GNU_SOURCE 1

#include "change_call.h"

#include <errno.h>
#include <ffi.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>

/* libffi counts arguments and their stack bytes in unsigned ints; 16
   bytes of stack a pair keep both well inside them. */
#define MAX_PAIRS ((size_t)UINT_MAX / 16 - 4096)

/* Lists up to this long fit the stack of the calling thread as it is. */
#define SMALL_PAIRS ((size_t)4096)

size_t change_call_ffi_max(void) { return MAX_PAIRS; }

struct call {
  change_call_target fn;
  ffi_cif cif;
  void **values;
  ffi_arg result;
};

static void *make_call(void *arg) {
  struct call *c = arg;
  ffi_call(&c->cif, FFI_FN(c->fn), &c->result, c->values);
  return NULL;
}

int change_call_ffi(change_call_target fn, const void *buf, int len,
                    int width, int mark, const struct change_pair *pairs,
                    size_t count) {
  if (count > MAX_PAIRS) return E2BIG;
  const size_t nargs = 4 + 2 * count;
  ffi_type **types = malloc(nargs * sizeof *types);
  void **values = malloc(nargs * sizeof *values);
  struct call c;
  int err = 0;

  if (types == NULL || values == NULL) {
    err = ENOMEM;
    goto out;
  }
  types[0] = &ffi_type_pointer;
  values[0] = &buf;
  types[1] = &ffi_type_sint;
  values[1] = &len;
  types[2] = &ffi_type_sint;
  values[2] = &width;
  types[3] = &ffi_type_sint;
  values[3] = &mark;
  for (size_t i = 0; i < count; ++i) {
    types[4 + 2 * i] = &ffi_type_pointer;
    values[4 + 2 * i] = (void *)&pairs[i].attr;
    types[5 + 2 * i] = &ffi_type_sint;
    values[5 + 2 * i] = (void *)&pairs[i].next;
  }
  if (ffi_prep_cif_var(&c.cif, FFI_DEFAULT_ABI, 4, (unsigned)nargs,
                       &ffi_type_sint, types) != FFI_OK) {
    err = E2BIG;
    goto out;
  }
  c.fn = fn;
  c.values = values;

  if (count <= SMALL_PAIRS) {
    make_call(&c);
  } else {
    /* The variable arguments are laid out on the stack of the call, 8
       bytes each, so a long list needs more stack than a thread starts
       with: the call runs on a thread whose stack is sized for it. */
    const size_t stack =
        (size_t)c.cif.bytes + 2 * nargs * sizeof(void *) + (1u << 20);
    pthread_attr_t attr;
    pthread_t thread;
    err = pthread_attr_init(&attr);
    if (err == 0) {
      err = pthread_attr_setstacksize(&attr, stack);
      if (err == 0) err = pthread_create(&thread, &attr, make_call, &c);
      if (err == 0) pthread_join(thread, NULL);
      pthread_attr_destroy(&attr);
    }
  }
out:
  free(types);
  free(values);
  return err;
}
