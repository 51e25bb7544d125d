/* SPDX-License-Identifier: MIT */
/*
 * scribyte: a coloured hexadecimal dump for VT100-family terminals.
 *
 * One function draws a framed dump of a buffer on standard output: the
 * offset of each row in red, the bytes as upper-case hex pairs and as
 * characters, and the frame in red. Every cell is placed by restoring the
 * cursor saved at the start of its row (DECSC/DECRC) and moving right
 * (CUF), and its colours come from an SGR string written in front of it.
 */
#ifndef SCRIBYTE_H
#define SCRIBYTE_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SCRIBYTE_BUILDING) && defined(__GNUC__)
#define SCRIBYTE_API __attribute__((visibility("default")))
#else
#define SCRIBYTE_API
#endif

/*
 * The attribute string every byte is drawn with until the first change:
 * bold, blue foreground.
 */
#define SCRIBYTE_DEFAULT_ATTR "\033[1;34m"

/*
 * A mark that is never met: no colour change at all.
 *
 *     scribyte(buf, len, 16, SCRIBYTE_NO_MARK);
 */
#define SCRIBYTE_NO_MARK (-1)

/*
 * The last pair of a change list: back to the default attributes, and an
 * offset (negative) that is never met, so no further pair is read. Bytes
 * 4 to 7 in reverse video, every other byte in the default:
 *
 *     scribyte(buf, len, 16, 4, "\033[7m", 8, SCRIBYTE_END);
 */
#define SCRIBYTE_END SCRIBYTE_DEFAULT_ATTR, -1

/*
 * Draws `len` bytes of `buf`, `width` bytes a row, on standard output.
 *
 * Colour changes: every byte is drawn with SCRIBYTE_DEFAULT_ATTR until the
 * byte at offset `mark` (counted from 0 at `buf`). Before that byte the
 * first pair (const char *attr, int next) is read from the variable
 * arguments: from there on bytes are drawn with `attr`, and the next pair
 * is read before the byte at offset `next`, and so on. Pairs are read only
 * when their offset is met; a negative offset, or one not past the byte
 * it was read at, is never met.
 *
 * The caller owes:
 *   - `buf` holds at least `len` readable bytes (nothing is written to it);
 *   - the change list holds a pair for every change that is met, and the
 *     last pair read carries an offset that is never met (SCRIBYTE_END):
 *     a list without that terminator makes the call read past its
 *     arguments;
 *   - each attribute string is NUL-terminated (a null pointer draws as the
 *     empty string); it is written out unchanged and unchecked.
 *
 * `len` of 0 or less draws no row; so does a `width` below 1. The output
 * ends with the cursor on the last row just right of the character cells,
 * attributes reset, and no line feed. Output goes to the `stdout` stream
 * under its lock, so one call's dump is never interleaved with other
 * threads' output; the stream is not flushed. Returns 0.
 */
SCRIBYTE_API int scribyte(const void *buf, int len, int width, int mark, ...);

#ifdef __cplusplus
}
#endif

#endif /* SCRIBYTE_H */
