/* SPDX-License-Identifier: MIT */
/*
 * scribyte_draw: the dump drawn from arrays, in either of two forms.
 *
 * libscribyte-draw.so.1 draws the same dump as scribyte() from the same
 * renderer code, but takes its colour runs as an array instead of a
 * variadic list, reports errors, and writes wherever the caller says: a
 * FILE stream, a callback, or a buffer of the caller's. Three forms:
 *
 *   SCRIBYTE_MOVES  exactly the bytes scribyte() writes for the same
 *                   buffer and runs: cells placed by cursor save/restore
 *                   (ESC 7, ESC 8) and cursor-right moves (ESC [ n C).
 *   SCRIBYTE_LINES  one line a row that shows what a terminal shows for
 *                   the moves form, cell for cell, in the same characters
 *                   and renditions, for pipes, files, pagers, logs and any
 *                   console that is not a VT terminal. Optionally plain
 *                   (no escape byte at all) and squeezed ("*" for rows
 *                   equal to the row before).
 *   SCRIBYTE_HTML   the lines in an HTML <pre> block, for web pages,
 *                   notebooks and reports: the same rows (plain and
 *                   squeezed alike), each stretch of characters of one
 *                   rendition in a <span> that shows what xterm shows for
 *                   the lines there.
 *
 * A line, w bytes a row, in colour:
 *
 *   ESC[0;31m 0xOOOOOOOO: ESC[0m ' '   the offset in red, a reset blank
 *   pairs "HH " for each byte          each run behind its string
 *   (blanks for missing bytes)         in the reset rendition
 *   ESC[0;31m "| " or " | "            a full row's last pair ends in the
 *                                      blank the separator would start with
 *   characters, '.' outside 20..7E     each run behind its string
 *   (blanks for missing bytes)
 *   ESC[0;31m " |" ESC[0m LF
 *
 * A run's string goes in front of a cell only where it differs from the
 * string of the cell before it on the line: as it is when it sets its
 * rendition from scratch (its first parameter is empty or 0) or follows
 * the reset rendition, else behind ESC[0m. An empty string draws in the
 * reset rendition and counts as equal to it (a cell of "" after a reset
 * blank gets nothing in front); the red of the header and the frame
 * counts as differing from every string, "\033[0;31m" too, so the first
 * cell after them always gets its string. The offset has 8 hexadecimal digits, more where it
 * needs them (past 4 GiB), which shifts the rest of the line. Without
 * colour the line holds the same characters and nothing else.
 *
 * The lines and HTML forms take attribute strings made of SGR sequences
 * only (ESC '[', digits, ';' or ':', 'm'; any number of them, or none): a
 * line cannot show a cursor move. The moves form takes any string.
 *
 * The HTML form, in colour: a <style> element, then
 *
 *   <pre class="scribyte">             the lines' text, each line ending
 *   <span class="f1">0x00000000:</span>  in LF, '<' '>' '&' as &lt; &gt;
 *   <span class="b f12">41 42 </span>    &amp;; the characters of a span
 *   ...                                  in the rendition of the cell's
 *   </pre>                               string applied to the reset one
 *
 * Consecutive characters of one rendition on a line share one span; the
 * reset rendition (column 11, a short row's missing cells, strings such
 * as "" or ESC[0m) has none, and a line's spans close before its LF. The
 * span's classes: b bold, d dim, i italic, u underline (with u2 double,
 * u3 curly, u4 dotted, u5 dashed), k blink, s crossed out, h concealed;
 * the text colour f0 to f15, the background g0 to g15 (xterm's default
 * palette), or inline as "--c:#rrggbb" and "background:#rrggbb" for the
 * 256 colours past 15 and RGB (38;5;n, 38;2;r;g;b, also with colons, and
 * 48); reverse video swaps the two, v and w standing for the default
 * background as text colour and the default foreground as background.
 * Bold takes the colours of SGR 30-37 to their bright forms (as xterm
 * draws them). Sub-parameters and colours out of range are passed over.
 *
 * The default colours are the CSS custom properties --scribyte-fg and
 * --scribyte-bg, which the block inherits: black on white unless a page
 * sets them (on the block, an element around it, or :root); class
 * scribyte-dark on the block or around it gives the dark look, white on
 * black, and scribyte-light the light one. A page that follows the
 * reader's choice sets them in "@media (prefers-color-scheme: dark)".
 * The style sheet is written with every block, its selectors under
 * pre.scribyte; in the plain form the block holds the text alone, with
 * no style sheet. A dump of no bytes is the empty block. Window by
 * window, the first window opens the block and the last closes it.
 *
 * Every function returns 0 or an errno value: EINVAL for bad arguments,
 * found before anything is written; EOVERFLOW for a dump longer than its
 * form counts; ENOBUFS when a buffer sink was too small; the errno of a
 * failed write to a stream; a callback's own non-zero result. Nothing is
 * allocated, no state is kept between calls but in the caller's state
 * object, and several threads may draw at once.
 */
#ifndef SCRIBYTE_DRAW_H
#define SCRIBYTE_DRAW_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SCRIBYTE_DRAW_BUILDING) && defined(__GNUC__)
#define SCRIBYTE_DRAW_API __attribute__((visibility("default")))
#else
#define SCRIBYTE_DRAW_API
#endif

/* The attribute string of bytes before the first run: bold, blue. */
#ifndef SCRIBYTE_DEFAULT_ATTR
#define SCRIBYTE_DEFAULT_ATTR "\033[1;34m"
#endif

/*
 * A run: from `offset` on (counted from the first byte of the data passed
 * with it), bytes are drawn with `attr`, until the next run. Offsets
 * increase strictly; a run at or past the end of its data never takes
 * effect. `attr` is a NUL-terminated string, never NULL. Bytes before the
 * first run are drawn in SCRIBYTE_DEFAULT_ATTR, or, in a later window, in
 * the string in force at the end of the window before.
 */
struct scribyte_run {
  size_t offset;
  const char *attr;
};

enum scribyte_form {
  SCRIBYTE_MOVES = 1, /* scribyte()'s own bytes */
  SCRIBYTE_LINES = 2, /* one line a row */
  SCRIBYTE_HTML = 3   /* the lines in an HTML <pre> block */
};

/* Flags, for the lines and HTML forms only. */
#define SCRIBYTE_PLAIN 1u   /* no colour: not one escape byte */
#define SCRIBYTE_SQUEEZE 2u /* a run of rows equal to the row before, in
                               bytes and strings, is one line "*\n"; the
                               dump's last row is always shown */

/* How a dump looks. */
struct scribyte_options {
  int width;              /* bytes a row: 1 or more */
  enum scribyte_form form;
  unsigned flags;         /* SCRIBYTE_PLAIN | SCRIBYTE_SQUEEZE; 0 in the
                             moves form */
  uint64_t offset;        /* the lines and HTML forms' offset of the first
                             byte, as shown; 0 in the moves form, whose
                             offsets count from 0 */
};

/* A callback sink: takes n bytes; returns 0, or a non-zero value that
   ends the call, which returns it. */
typedef int scribyte_write_fn(void *ctx, const char *bytes, size_t n);

/*
 * Where a call's output goes. Make one with scribyte_to_stream(),
 * scribyte_to_callback() or scribyte_to_buffer(). After the call,
 * `written` is the number of bytes the call produced: for a buffer, also
 * those that did not fit (the size it would need, as snprintf counts).
 */
struct scribyte_sink {
  FILE *stream;              /* written under its lock; not flushed */
  scribyte_write_fn *write;  /* else this callback */
  void *ctx;
  char *buffer;              /* else this buffer (NULL with capacity 0 to */
  size_t capacity;           /*   measure): ENOBUFS when it is too small */
  size_t written;
};

static inline struct scribyte_sink scribyte_to_stream(FILE *stream) {
  struct scribyte_sink s = {stream, NULL, NULL, NULL, 0, 0};
  return s;
}

static inline struct scribyte_sink scribyte_to_callback(scribyte_write_fn *write,
                                                        void *ctx) {
  struct scribyte_sink s = {NULL, write, ctx, NULL, 0, 0};
  return s;
}

static inline struct scribyte_sink scribyte_to_buffer(char *buffer,
                                                      size_t capacity) {
  struct scribyte_sink s = {NULL, NULL, NULL, buffer, capacity, 0};
  return s;
}

/*
 * Draws `size` bytes at `data` with `nruns` runs, as `options` says, into
 * `sink`, in one call. In the moves form `size` is at most INT_MAX
 * (EOVERFLOW past it) and the bytes are exactly scribyte()'s, the closing
 * cursor move and reset included (also for size 0). In the lines form
 * every line ends with a line feed, and size 0 draws nothing; in the HTML
 * form size 0 draws the empty block.
 */
SCRIBYTE_DRAW_API int scribyte_draw(const struct scribyte_options *options,
                                    const void *data, size_t size,
                                    const struct scribyte_run *runs,
                                    size_t nruns, struct scribyte_sink *sink);

/*
 * An upper bound of the bytes one scribyte_draw() call writes for these
 * arguments (the runs' strings are measured), so that a buffer can be
 * sized at once; SIZE_MAX when the bound does not fit a size_t, 0 for
 * options that scribyte_draw() refuses.
 */
SCRIBYTE_DRAW_API size_t scribyte_bound(const struct scribyte_options *options,
                                        size_t size,
                                        const struct scribyte_run *runs,
                                        size_t nruns);

/*
 * Window by window: the same dump drawn from consecutive pieces of its
 * bytes, each with its own runs (their offsets count from the window's
 * first byte). The caller owns the state object: scribyte_state_size()
 * says how many bytes it takes for these options (0 for options that are
 * refused), in memory aligned as malloc's is; scribyte_begin() sets it
 * up. Each scribyte_window() says whether it is the last; every window
 * but the last holds a whole number of rows. The windows' output put
 * together is byte for byte the output of one scribyte_draw() call for
 * the whole buffer and its runs. The state carries the string in force,
 * the squeeze and the row held back until it is known whether it is the
 * last, so attribute strings must stay valid until the last window has
 * been drawn (and unchanged: the state keeps what it measured of them).
 * After the last window the state takes no more (EINVAL) until
 * scribyte_begin() or scribyte_restart() sets it up again. A failed
 * window (other than EINVAL) leaves the dump unfinished.
 */
SCRIBYTE_DRAW_API size_t scribyte_state_size(const struct scribyte_options *options);
SCRIBYTE_DRAW_API int scribyte_begin(void *state, size_t state_size,
                                     const struct scribyte_options *options);
SCRIBYTE_DRAW_API int scribyte_window(void *state, const void *data, size_t size,
                                      const struct scribyte_run *runs,
                                      size_t nruns, int last,
                                      struct scribyte_sink *sink);

/*
 * The next window drawn with each byte's string given by its value:
 * table[b] for every byte b. The bytes are those of scribyte_window()
 * with a run at every byte, of table[byte] (so the string in force after
 * the window is the last byte's), and windows of either kind may follow
 * one another in one dump. Every entry is a NUL-terminated string, never
 * NULL, made of SGR sequences in the lines form; rows hold at most 1024
 * bytes (EINVAL for wider ones, which scribyte_window() draws). A table
 * goes from bytes to cells without runs in between: the way to colour
 * bytes by their value, as byte classes do.
 */
SCRIBYTE_DRAW_API int scribyte_window_table(void *state, const void *data,
                                            size_t size,
                                            const char *const table[256],
                                            int last, struct scribyte_sink *sink);

/*
 * Sets up a state that scribyte_begin() has set up before (whether its
 * last dump ended or not) for another dump with the same options, but for
 * its first byte shown at `offset` (the lines form; 0 in the moves form,
 * else EINVAL): as scribyte_begin() would, but what the state has learnt
 * of the attribute strings of its dumps is kept, so that many short dumps
 * in the same strings (rows here and there, as a comparison draws them)
 * pay for each string once. Those strings must then stay valid and
 * unchanged as long as the state is used.
 */
SCRIBYTE_DRAW_API int scribyte_restart(void *state, uint64_t offset);

#ifdef __cplusplus
}
#endif

#endif /* SCRIBYTE_DRAW_H */
