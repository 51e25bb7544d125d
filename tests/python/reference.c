/* SPDX-License-Identifier: MIT */
/*
 * The dump the tests' plain model draws for one call, on standard output:
 *
 *   reference WIDTH HEXDATA MARK [HEXATTR NEXT]...
 *
 * The pairs after MARK are passed as real variable arguments through
 * libffi, exactly as given, so the Python tests can hold the module's
 * bytes to a call they spell out themselves, however long its list.
 */
#include <ffi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "from_hex.h"
#include "plain_model.h"

int main(int argc, char **argv) {
  if (argc < 4 || (argc - 4) % 2 != 0) {
    fprintf(stderr, "usage: reference WIDTH HEXDATA MARK [HEXATTR NEXT]...\n");
    return 2;
  }
  size_t pairs = (size_t)(argc - 4) / 2, total = 4 + 2 * pairs, size;
  const void *buf = from_hex(argv[2], &size);
  int len = (int)size, width = atoi(argv[1]), mark = atoi(argv[3]);
  ffi_type **types = malloc(total * sizeof *types);
  void **values = malloc(total * sizeof *values);
  char **attrs = malloc((pairs + 1) * sizeof *attrs);
  int *nexts = malloc((pairs + 1) * sizeof *nexts);
  if (types == NULL || values == NULL || attrs == NULL || nexts == NULL) return 3;

  types[0] = &ffi_type_pointer, values[0] = &buf;
  types[1] = &ffi_type_sint, values[1] = &len;
  types[2] = &ffi_type_sint, values[2] = &width;
  types[3] = &ffi_type_sint, values[3] = &mark;
  for (size_t i = 0; i < pairs; ++i) {
    size_t ignored;
    attrs[i] = (char *)from_hex(argv[4 + 2 * i], &ignored);
    nexts[i] = atoi(argv[5 + 2 * i]);
    types[4 + 2 * i] = &ffi_type_pointer, values[4 + 2 * i] = &attrs[i];
    types[5 + 2 * i] = &ffi_type_sint, values[5 + 2 * i] = &nexts[i];
  }
  ffi_cif cif;
  ffi_arg result;
  if (ffi_prep_cif_var(&cif, FFI_DEFAULT_ABI, 4, (unsigned)total, &ffi_type_sint,
                       types) != FFI_OK)
    return 3;
  ffi_call(&cif, FFI_FN(plain_scribyte), &result, values);
  if (fflush(stdout) != 0) return 1;

  for (size_t i = 0; i < pairs; ++i) free(attrs[i]);
  free(attrs), free(nexts), free(types), free(values), free((void *)buf);
  return 0;
}
