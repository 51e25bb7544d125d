/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE 1

#include "input.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* A regular file with a size is read no further than that size. */
static void cap_to_size(struct input *in) {
  off_t pos;
  /* Pipes, devices and files that report size 0 keep the plain limit and are read until read()
     returns 0. */
  if (!in->regular || in->size <= 0) return;
  pos = lseek(in->fd, 0, SEEK_CUR);
  if (pos < 0) return;
  /* A seek may land past the end; the rest is then 0, not a wrapped huge count. */
  const uint64_t rest = pos < in->size ? (uint64_t)(in->size - pos) : 0;
  /* Compared with asked, as left may already be cut by an earlier call. Size 100, limit 50:
     limited at opening; after skipping 70 the rest is 30, so limited becomes 0 and left 30. */
  in->limited = in->asked <= rest;
  if (rest < in->left) in->left = rest;
}

int input_open(struct input *in, const char *path, uint64_t limit) {
  struct stat st;
  memset(in, 0, sizeof *in);
  in->left = in->asked = limit;
  if (path == NULL || strcmp(path, "-") == 0) {
    in->fd = STDIN_FILENO;
  } else {
    in->fd = open(path, O_RDONLY | O_CLOEXEC);
    if (in->fd < 0) return errno;
    in->own_fd = 1;
  }
  if (fstat(in->fd, &st) != 0) {
    /* Saved first, since close() may overwrite errno. */
    const int err = errno;
    input_close(in);
    return err;
  }
  if (S_ISDIR(st.st_mode)) {
    input_close(in);
    return EISDIR;
  }
  in->regular = S_ISREG(st.st_mode);
  in->size = st.st_size;
  cap_to_size(in);
  return 0;
}

int input_skip(struct input *in, uint64_t n) {
  struct stat st;
  if (n > 0 && fstat(in->fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) &&
      n <= (uint64_t)INT64_MAX) {
    if (lseek(in->fd, (off_t)n, SEEK_CUR) >= 0) {
      cap_to_size(in);
      return 0;
    }
  }
  /* Skipped bytes are not taken from left: the limit counts from after the skip. */
  while (n > 0) {
    unsigned char drop[65536];
    const size_t want = n < sizeof drop ? (size_t)n : sizeof drop;
    const ssize_t got = read(in->fd, drop, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) {
      in->eof = 1;
      break;
    }
    n -= (uint64_t)got;
  }
  cap_to_size(in);
  return 0;
}

ssize_t input_read(struct input *in, unsigned char *buf, size_t want) {
  ssize_t n;
  /* Narrowed only when left is below want, so the cast loses nothing. */
  if (want > in->left) want = (size_t)in->left;
  if (want == 0 || in->eof) {
    in->eof = 1;
    return 0;
  }
  while ((n = read(in->fd, buf, want)) < 0 && errno == EINTR) {
  }
  if (n < 0) return -1;
  if (n == 0) in->eof = 1;
  /* read() returned at most want, so left cannot wrap below 0. */
  in->left -= (uint64_t)n;
  if (in->left == 0) in->eof = 1;
  return n;
}

int input_changed(const struct input *in) {
  struct stat st;
  if (!in->regular || fstat(in->fd, &st) != 0) return 0;
  /* Grown, when the limit ended the reading: every byte asked for was there. */
  if (in->limited && st.st_size >= in->size) return 0;
  return st.st_size != in->size;
}

void input_close(struct input *in) {
  if (in->own_fd) close(in->fd);
  /* Makes a second close harmless; standard input is never closed here. */
  in->own_fd = 0;
}
