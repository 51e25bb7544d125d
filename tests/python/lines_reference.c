/* SPDX-License-Identifier: MIT */
/*
 * The lines form (or, with --html, the HTML form) as the draw library
 * writes it into a stream, on standard output, for the Python tests to
 * hold the module's buffer to:
 *
 *   lines_reference [--html] WIDTH FLAGS OFFSET HEXDATA [RUN_OFFSET HEXATTR]...
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "from_hex.h"
#include "scribyte_draw.h"

int main(int argc, char **argv) {
  enum scribyte_form form = SCRIBYTE_LINES;
  if (argc > 1 && strcmp(argv[1], "--html") == 0) {
    form = SCRIBYTE_HTML;
    --argc, ++argv;
  }
  if (argc < 5 || (argc - 5) % 2 != 0) {
    fprintf(stderr, "usage: lines_reference [--html] WIDTH FLAGS OFFSET "
                    "HEXDATA [RUN_OFFSET HEXATTR]...\n");
    return 2;
  }
  struct scribyte_options options;
  options.width = atoi(argv[1]);
  options.form = form;
  options.flags = (unsigned)strtoul(argv[2], NULL, 10);
  options.offset = (uint64_t)strtoull(argv[3], NULL, 10);
  size_t size, ignored;
  unsigned char *data = from_hex(argv[4], &size);
  size_t nruns = (size_t)(argc - 5) / 2;
  struct scribyte_run *runs = calloc(nruns + 1, sizeof *runs);
  if (runs == NULL) return 3;
  for (size_t i = 0; i < nruns; ++i) {
    runs[i].offset = (size_t)strtoull(argv[5 + 2 * i], NULL, 10);
    runs[i].attr = (const char *)from_hex(argv[6 + 2 * i], &ignored);
  }
  struct scribyte_sink sink = scribyte_to_stream(stdout);
  int err = scribyte_draw(&options, data, size, runs, nruns, &sink);
  if (err != 0) {
    fprintf(stderr, "lines_reference: scribyte_draw: %s\n", strerror(err));
    return 1;
  }
  if (fflush(stdout) != 0) return 1;
  for (size_t i = 0; i < nruns; ++i) free((void *)runs[i].attr);
  free(runs), free(data);
  return 0;
}
