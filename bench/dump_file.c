/* SPDX-License-Identifier: MIT */
/* Reads a file whole and dumps it with scribyte, 16 bytes a row, no colour
 * change, then writes the line feed the dump leaves to its caller. The
 * whole-process counterpart of `xxd FILE`: its memory is the file's size
 * plus the C library's stream buffer.
 *
 *     scribyte_dump_file FILE > /dev/null
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scribyte.h"

int main(int argc, char **argv) {
  struct stat st;
  unsigned char *buf;
  size_t size, got = 0;
  int fd;

  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  fd = open(argv[1], O_RDONLY);
  if (fd < 0 || fstat(fd, &st) != 0) {
    fprintf(stderr, "%s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > INT_MAX) {
    fprintf(stderr, "%s: not a regular file of at most %d bytes\n", argv[1],
            INT_MAX);
    return 1;
  }
  size = (size_t)st.st_size;
  buf = malloc(size > 0 ? size : 1);
  if (buf == NULL) {
    fprintf(stderr, "%s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  while (got < size) {
    ssize_t n = read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fprintf(stderr, "%s: %s\n", argv[1],
              n < 0 ? strerror(errno) : "file shrank while read");
      return 1;
    }
    got += (size_t)n;
  }
  close(fd);

  scribyte(buf, (int)size, 16, SCRIBYTE_NO_MARK);
  putchar('\n');
  free(buf);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "standard output: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}
