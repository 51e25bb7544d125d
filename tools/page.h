/* SPDX-License-Identifier: MIT */
/*
 * --html: the page around the library's HTML blocks (one <pre> block a
 * dump), or with --html=fragment the blocks alone. The page takes the
 * reader's light or dark look (prefers-color-scheme) through the blocks'
 * --scribyte-fg and --scribyte-bg, and its own background follows them.
 * Text of the tool's own (names) is escaped for HTML.
 */
#ifndef SCRIBYTE_TOOL_PAGE_H
#define SCRIBYTE_TOOL_PAGE_H

#include <stddef.h>

#include "out.h"

/* Writes s with '&', '<', '>' and '"' as references. */
void page_text(struct out *o, const char *s);
/* The page's head up to its title, "scribyte"; page_title() adds each
   input's name (made printable by the caller), page_body() ends the head
   and starts the body. */
void page_begin(struct out *o);
void page_title(struct out *o, const char *name);
void page_body(struct out *o);
/* The line that names an input before its dump, as head writes it. */
void page_name(struct out *o, const char *name);
/* The end of the body and of the page. */
void page_end(struct out *o);

#endif
