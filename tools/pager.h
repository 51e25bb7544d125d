/* SPDX-License-Identifier: MIT */
/*
 * The tool's side of the terminal: the pager, the messages and the
 * signals that end the tool.
 *
 * Paging is decided as git decides it: on a terminal the pager starts as
 * soon as there is something to show, and less's F (in LESS=FRX) leaves
 * at once when the dump fits on one screen; so rows show as they come,
 * however slow the input. An empty $SCRIBYTE_PAGER or $PAGER (or "cat")
 * is no pager, and so is less on a dumb terminal (TERM unset or "dumb").
 *
 * Messages come in order with the rows: what was drawn before a message
 * is written first. While a pager shows the dump, a message also goes
 * into the pager's stream at its place, and on a terminal its copy on
 * standard error waits until the pager has ended, where it can be read.
 */
#ifndef SCRIBYTE_TOOL_PAGER_H
#define SCRIBYTE_TOOL_PAGER_H

#include <stdarg.h>

#include "out.h"

/* The name messages start with. */
extern const char *tool_program;

/* The pager's command line, or NULL for none. */
const char *pager_command(void);
/* Starts the pager (of pager_command()) and points o at its pipe; without
   a pager, or when it cannot be started, o stays as it is. Fits
   out.before_first_write. */
void pager_start(struct out *o);
/* Hands the pager the end of its input and waits for it to end; then the
   messages held back for standard error are written. Returns 1 when the
   pager could not be run, else 0. */
int pager_end(struct out *o);

/* Once the tool draws in colour into o: a signal that ends the tool first
   resets the rendition (in the pager's stream and on the terminal, or in
   the output), waits for the pager, then ends the tool by the signal. */
void on_signals_reset(struct out *o, int colour);

/* "program: message\n" on standard error, right away (before any output). */
__attribute__((format(printf, 1, 2))) void say(const char *format, ...);
void vsay(const char *format, va_list args);
/* A message in its place among the rows of o (see above). */
__attribute__((format(printf, 2, 3))) void tell(struct out *o, const char *format, ...);

#endif
