/* SPDX-License-Identifier: MIT */
/* A backtrace taken in a write callback, called from inside the draw
   library, goes through the library's frames on to the caller's: the
   library's unwind tables lead the unwinder past it to main(). */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <execinfo.h>
#include <stdio.h>
#include <string.h>

#include <scribyte_draw.h>

enum { MAX_FRAMES = 64 };

struct trace {
  void *frames[MAX_FRAMES];
  int count;
};

/* The file a code address belongs to, or NULL. */
static const char *object_of(void *address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == NULL) return NULL;
  return info.dli_fname;
}

static int is_library(void *address) {
  const char *name = object_of(address);
  return name != NULL && strstr(name, "libscribyte-draw.so") != NULL;
}

static int keep_trace(void *ctx, const char *bytes, size_t n) {
  struct trace *t = (struct trace *)ctx;
  (void)bytes;
  (void)n;
  if (t->count == 0) t->count = backtrace(t->frames, MAX_FRAMES);
  return 0;
}

/* Not inlined, so that its frame is on the stack between the library's
   and main()'s. */
__attribute__((noinline)) static int draw(struct trace *t) {
  static const unsigned char hi[] = {0x48, 0x69, 0x21};
  struct scribyte_options options = {16, SCRIBYTE_LINES, SCRIBYTE_PLAIN, 0};
  struct scribyte_sink sink = scribyte_to_callback(keep_trace, t);
  return scribyte_draw(&options, hi, sizeof hi, NULL, 0, &sink);
}

int main(void) {
  struct trace t = {{0}, 0};
  void *here = (void *)(size_t)&main;
  const char *program = object_of(here);
  int result = draw(&t);
  int i;
  int first_in_library = -1;
  int last_in_library = -1;
  int after = 0;

  if (result != 0) {
    fprintf(stderr, "scribyte_draw returned %d\n", result);
    return 1;
  }
  for (i = 0; i < t.count; ++i) {
    const char *name = object_of(t.frames[i]);
    fprintf(stderr, "#%d %p %s\n", i, t.frames[i], name ? name : "?");
    if (is_library(t.frames[i])) {
      if (first_in_library < 0) first_in_library = i;
      last_in_library = i;
    }
  }
  /* Past the library's frames, the program's own: draw() and main(). */
  for (i = last_in_library + 1; i < t.count; ++i) {
    const char *name = object_of(t.frames[i]);
    if (name != NULL && program != NULL && strcmp(name, program) == 0) ++after;
  }
  if (first_in_library < 0) {
    fprintf(stderr, "FAIL: no frame of the library in %d frames\n", t.count);
    return 1;
  }
  if (after < 2) {
    fprintf(stderr, "FAIL: the backtrace stops in the library: %d frames, "
                    "%d of the program after the library's\n", t.count, after);
    return 1;
  }
  printf("ok: %d frames, %d of the program past the library's\n", t.count, after);
  return 0;
}
