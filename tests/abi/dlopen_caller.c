/* SPDX-License-Identifier: MIT */
/* Loads the shared object by its soname at run time, as a plugin host or a
   foreign-function interface would, and calls the one symbol it exports. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>

#include "capture.h"
#include "expected.h"

typedef int (*scribyte_fn)(const void *, int, int, int, ...);

int main(void) {
  static const unsigned char hi[] = {0x48, 0x69, 0x21};
  void *library = dlopen("libscribyte.so.1", RTLD_NOW | RTLD_LOCAL);
  scribyte_fn draw;
  struct capture c;
  int ok;

  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  /* POSIX lets a void * from dlsym be converted to a function pointer. */
  *(void **)&draw = dlsym(library, "scribyte");
  if (draw == NULL) {
    fprintf(stderr, "dlsym: %s\n", dlerror());
    return 1;
  }

  capture_begin(&c);
  ok = draw(hi, 3, 4, 1, "\033[7m", 2, "", -1) == 0;
  ok &= capture_end_equals(&c, "through dlsym", kChangedHi);

  dlclose(library);
  return ok ? 0 : 1;
}
