/* SPDX-License-Identifier: MIT */
/* Finds a type in a program's debug information and prints its legend:
   what the lookup benchmark times against gdb's ptype/o.
     layout_lookup PROGRAM TYPE */
#include <stdio.h>
#include <stdlib.h>

#include "scribyte_layout.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: layout_lookup PROGRAM TYPE\n");
    return 2;
  }
  char error[1024];
  scribyte_type *type = scribyte_type_from_dwarf(argv[1], argv[2], error, sizeof error);
  if (!type) {
    fprintf(stderr, "layout_lookup: %s\n", error);
    return 1;
  }
  uint64_t count = scribyte_type_count(type);
  scribyte_layout *layout = scribyte_layout_new(type, count == SCRIBYTE_COUNT_ALL ? 1 : count,
                                                argv[2], error, sizeof error);
  if (!layout) {
    fprintf(stderr, "layout_lookup: %s\n", error);
    scribyte_type_free(type);
    return 1;
  }
  size_t size = scribyte_layout_legend(layout, 0, NULL, 0) + 1;
  char *text = malloc(size);
  if (!text) return 1;
  scribyte_layout_legend(layout, 0, text, size);
  fputs(text, stdout);
  free(text);
  scribyte_layout_free(layout);
  scribyte_type_free(type);
  return 0;
}
