/* SPDX-License-Identifier: MIT */
/*
 * Reading an input in pieces with read(2) into the tool's own buffer: the
 * same for files, pipes, terminals, /proc and /sys, and nothing mapped,
 * so a file that shrinks cannot raise SIGBUS.
 *
 * A regular file is read up to the size it had when it was opened (a file
 * that grows is not chased); afterwards input_changed() says whether its
 * size changed meanwhile in a way that cut the reading short: a file that
 * grows past the bytes asked for with a limit was read whole. Files in
 * /sys report a size larger than what they hold, and files in /proc
 * report 0: both are read to their end.
 */
#ifndef SCRIBYTE_TOOL_INPUT_H
#define SCRIBYTE_TOOL_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

struct input {
  int fd;
  int own_fd;
  int regular;
  off_t size;    /* of a regular file, when opened */
  uint64_t left; /* bytes still to read */
  uint64_t asked; /* the limit: bytes asked for after the skip */
  int limited;    /* the limit, not the size, ends the reading */
  int eof;
};

/* NULL or "-" is standard input. Returns 0 or an errno value. */
int input_open(struct input *in, const char *path, uint64_t limit);
/* Drops the first n bytes: by seeking where the input can, else by
   reading. Returns 0 or an errno value. */
int input_skip(struct input *in, uint64_t n);
/* One read of at most `want` bytes (fewer from a pipe or a terminal: what
   there is). Returns the count, 0 at the end, or -1 with errno set. */
ssize_t input_read(struct input *in, unsigned char *buf, size_t want);
/* A regular file whose size is not what it was when it was opened. */
int input_changed(const struct input *in);
void input_close(struct input *in);

#endif
