/* SPDX-License-Identifier: MIT */
#include "page.h"

#include <string.h>

/* Copies each stretch without special characters in one piece, then the reference for the
   character that ended it; for a<b that makes three puts. */
void page_text(struct out *o, const char *s) {
  while (*s != '\0') {
    const size_t n = strcspn(s, "&<>\"");
    out_put(o, s, n);
    s += n;
    switch (*s) {
      case '&': out_str(o, "&amp;"); break;
      case '<': out_str(o, "&lt;"); break;
      case '>': out_str(o, "&gt;"); break;
      case '"': out_str(o, "&quot;"); break;
      /* Only the terminator is left as a place for strcspn to stop, and returning here keeps the
         step below from moving past the end of the string. */
      default: return;
    }
    ++s;
  }
}

/* The title element is left open, so names can only be added until page_body() closes it. */
void page_begin(struct out *o) {
  out_str(o,
          "<!DOCTYPE html>\n"
          "<html>\n"
          "<head>\n"
          "<meta charset=\"utf-8\">\n"
          "<meta name=\"color-scheme\" content=\"light dark\">\n"
          "<title>scribyte");
}

void page_title(struct out *o, const char *name) {
  out_str(o, " ");
  page_text(o, name);
}

void page_body(struct out *o) {
  out_str(o,
          "</title>\n"
          "<style>\n"
          "@media (prefers-color-scheme: dark) {\n"
          "  :root { --scribyte-fg: #fff; --scribyte-bg: #000; }\n"
          "}\n"
          "body { color: var(--scribyte-fg, #000); background: var(--scribyte-bg, #fff); }\n"
          "</style>\n"
          "</head>\n"
          "<body>\n");
}

void page_name(struct out *o, const char *name) {
  out_str(o, "<p>==&gt; ");
  page_text(o, name);
  out_str(o, " &lt;==</p>\n");
}

void page_end(struct out *o) { out_str(o, "</body>\n</html>\n"); }
