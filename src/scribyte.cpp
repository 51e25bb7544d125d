// SPDX-License-Identifier: MIT
// scribyte(): the cursor-move dump on standard output, its change list read
// from the variable arguments. The renderer itself is in render.hpp and
// moves.hpp, shared with libscribyte-draw.so.1.
#define SCRIBYTE_BUILDING 1
#include "scribyte.h"

#include "moves.hpp"

extern "C" int scribyte(const void *buf, int len, int width, int mark, ...) {
  FILE *stream = stdout;
  flockfile(stream);
  {
    Sink sink;
    sink.stream = stream;
    Output out(sink);
    if (len > 0 && width >= 1) {
      Template tpl;
      va_list list;
      va_start(list, mark);
      VaChanges changes(&list, mark);
      draw_rows(out, tpl, static_cast<const unsigned char *>(buf), len, width,
                changes, 0);
      va_end(list);
    }
    put_closing(out, width);
    out.drain();
  }
  funlockfile(stream);
  return 0;
}
