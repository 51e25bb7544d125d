/*
 * scribyte: the command-line tool. Dumps a file or standard input with the
 * library, one scribyte() call for the whole input, then a line feed.
 *
 * The tool is thin: it parses the options, maps the file (or reads
 * standard input whole), turns --mark and --classes into a change list and
 * calls the library. The change list's length is known only at run time,
 * so the variadic call is built by change_call().
 */
#define _GNU_SOURCE 1

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "change_call.h"
#include "scribyte.h"

#ifndef SCRIBYTE_TOOL_VERSION
#define SCRIBYTE_TOOL_VERSION "unknown"
#endif

enum { EXIT_USAGE = 2 };

static const char usage_text[] =
    "Usage: scribyte [OPTIONS] [FILE]\n"
    "Draws a coloured hexadecimal dump of FILE, or of standard input when\n"
    "FILE is missing or '-', on a VT100-family terminal.\n"
    "\n"
    "  -w, --width N            bytes per row (default 16)\n"
    "  -n, --length N           dump at most N bytes\n"
    "      --mark START:END[=SGR]\n"
    "                           draw bytes START to END-1 with ESC [ SGR m\n"
    "                           (default SGR 7, reverse video); repeatable,\n"
    "                           marks must not overlap\n"
    "      --classes            colour bytes by class: NUL grey, printable\n"
    "                           ASCII green, white space cyan, other control\n"
    "                           magenta, non-ASCII yellow; marks are drawn\n"
    "                           over the class colours\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "Numbers are decimal, or hexadecimal with 0x. Every byte outside the\n"
    "marks is drawn in bold blue (ESC [ 1;34m) unless --classes is given.\n"
    "Exit status: 0 on success, 1 when the input cannot be read or is too\n"
    "large, 2 on bad usage.\n";

/* SGR strings of the byte classes. Each starts from a reset, so that a
   class shows the same whatever rendition the row began with. */
enum { CLASS_NUL, CLASS_PRINT, CLASS_SPACE, CLASS_CONTROL, CLASS_HIGH,
       CLASS_COUNT };
static const char *const class_attr[CLASS_COUNT] = {
    "\033[0;90m", /* NUL: grey */
    "\033[0;32m", /* printable ASCII: green */
    "\033[0;36m", /* white space: cyan */
    "\033[0;35m", /* other control: magenta */
    "\033[0;33m", /* non-ASCII: yellow */
};

static int byte_class(unsigned char b) {
  if (b == 0) return CLASS_NUL;
  if (b == ' ' || (b >= '\t' && b <= '\r')) return CLASS_SPACE;
  if (b > ' ' && b < 0x7F) return CLASS_PRINT;
  if (b < 0x80) return CLASS_CONTROL;
  return CLASS_HIGH;
}

struct mark {
  uint64_t start, end;
  const char *text;              /* as given, for messages */
  char *attr;                    /* ESC [ SGR m */
  char *over_class[CLASS_COUNT]; /* class colour, then the mark's SGR */
};

struct input {
  const unsigned char *data;
  size_t size;
  void *map;          /* a mapping of `size` bytes, or NULL */
  unsigned char *own; /* a read buffer, or NULL */
};

/* The change list: run i starts at offset[i] with attr[i]; offset[count]
   is -1, which is never met, so it ends the list. */
struct runs {
  int *offset;
  const char **attr;
  size_t count, capacity;
};

static const char *program = "scribyte";

static void free_marks(struct mark *marks, size_t n);

/* What the process holds while it works. An error exit gives it all back
   first, so that no exit path leaks (and leak checkers stay quiet). */
static struct {
  struct mark *marks;
  size_t nmarks;
  struct input *in;
  struct runs *runs;
  char *name;
  void *pairs;
} owned;

static void release_owned(void) {
  free_marks(owned.marks, owned.nmarks);
  if (owned.in != NULL) {
    if (owned.in->map != NULL) munmap(owned.in->map, owned.in->size);
    free(owned.in->own);
  }
  if (owned.runs != NULL) {
    free(owned.runs->offset);
    free(owned.runs->attr);
  }
  free(owned.name);
  free(owned.pairs);
  memset(&owned, 0, sizeof owned);
}

__attribute__((noreturn, format(printf, 2, 3)))
static void fail(int status, const char *format, ...) {
  va_list args;
  fprintf(stderr, "%s: ", program);
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  release_owned();
  exit(status);
}

static void *checked_malloc(size_t n) {
  void *p = malloc(n != 0 ? n : 1);
  if (p == NULL) fail(EXIT_FAILURE, "out of memory");
  return p;
}

static void *checked_realloc(void *old, size_t n) {
  void *p = realloc(old, n);
  if (p == NULL) fail(EXIT_FAILURE, "out of memory");
  return p;
}

/* The number in text up to end, in decimal, or in hexadecimal after 0x or
   0X: digits only, no sign, no blanks, no overflow. */
static int parse_number(const char *text, const char *end, uint64_t *value) {
  int base = 10;
  const char *p = text;
  uint64_t v = 0;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (p == end) return 0;
  for (; p != end; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9') digit = (unsigned)(*p - '0');
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = (unsigned)(*p - 'a' + 10);
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = (unsigned)(*p - 'A' + 10);
    else return 0;
    if (v > (UINT64_MAX - digit) / (unsigned)base) return 0;
    v = v * (unsigned)base + digit;
  }
  *value = v;
  return 1;
}

static uint64_t option_number(const char *option, const char *text) {
  uint64_t v;
  if (!parse_number(text, text + strlen(text), &v))
    fail(EXIT_USAGE, "invalid number '%s' for %s (decimal, or hexadecimal "
         "with 0x)", text, option);
  return v;
}

static char *concat(const char *a, const char *b, const char *c) {
  size_t na = strlen(a), nb = strlen(b), nc = strlen(c);
  char *s = checked_malloc(na + nb + nc + 1);
  memcpy(s, a, na);
  memcpy(s + na, b, nb);
  memcpy(s + na + nb, c, nc + 1);
  return s;
}

/* START:END[=SGR] */
static void parse_mark(const char *text, struct mark *m) {
  const char *colon = strchr(text, ':');
  const char *equals;
  const char *sgr = "7";
  const char *end_stop; /* where the END number stops */

  if (colon == NULL)
    fail(EXIT_USAGE, "invalid --mark '%s': expected START:END[=SGR]", text);
  equals = strchr(colon + 1, '=');
  if (equals != NULL) {
    sgr = equals + 1;
    if (strspn(sgr, "0123456789;:") != strlen(sgr))
      fail(EXIT_USAGE, "invalid --mark '%s': SGR '%s' may hold only digits, "
           "';' and ':'", text, sgr);
  }
  end_stop = equals != NULL ? equals : colon + 1 + strlen(colon + 1);
  if (!parse_number(text, colon, &m->start) ||
      !parse_number(colon + 1, end_stop, &m->end))
    fail(EXIT_USAGE, "invalid --mark '%s': START and END are numbers "
         "(decimal, or hexadecimal with 0x)", text);
  if (m->end <= m->start)
    fail(EXIT_USAGE, "invalid --mark '%s': END must be past START", text);
  m->text = text;
  m->attr = concat("\033[", sgr, "m");
  for (int c = 0; c < CLASS_COUNT; ++c)
    m->over_class[c] = concat(class_attr[c], m->attr, "");
}

static void free_marks(struct mark *marks, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    free(marks[i].attr);
    for (int c = 0; c < CLASS_COUNT; ++c) free(marks[i].over_class[c]);
  }
  free(marks);
}

static int by_start(const void *a, const void *b) {
  const struct mark *x = a, *y = b;
  return x->start < y->start ? -1 : x->start > y->start;
}

static void too_large(const char *name) {
  fail(EXIT_FAILURE, "%s holds more than %d bytes, more than one dump can "
       "count; dump fewer bytes with --length", name, INT_MAX);
}

/* Reads fd to its end, or to `limit` bytes. */
static void read_whole(int fd, const char *name, uint64_t limit,
                       struct input *in) {
  /* One byte past the largest count tells "too large" from "just fits". */
  const uint64_t cap = limit < (uint64_t)INT_MAX + 1 ? limit
                                                     : (uint64_t)INT_MAX + 1;
  size_t size = 0, capacity = 0;
  unsigned char *buf = NULL;
  while (size < cap) {
    ssize_t got;
    if (size == capacity) {
      capacity = capacity == 0 ? 65536 : capacity * 2;
      if (capacity > cap) capacity = (size_t)cap;
      buf = checked_realloc(buf, capacity);
      in->own = buf;
    }
    got = read(fd, buf + size, capacity - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(EXIT_FAILURE, "cannot read %s: %s", name, strerror(errno));
    }
    if (got == 0) break;
    size += (size_t)got;
  }
  if (size > (size_t)INT_MAX) too_large(name);
  in->data = buf;
  in->own = buf;
  in->size = size;
}

static void open_input(const char *path, uint64_t limit, struct input *in) {
  const int from_stdin = path == NULL || strcmp(path, "-") == 0;
  char *name;
  struct stat st;
  int fd;

  memset(in, 0, sizeof *in);
  if (from_stdin) {
    name = concat("standard input", "", "");
    fd = STDIN_FILENO;
  } else {
    name = concat("'", path, "'");
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      fail(EXIT_FAILURE, "cannot open %s: %s", name, strerror(errno));
  }
  if (fstat(fd, &st) != 0)
    fail(EXIT_FAILURE, "cannot read %s: %s", name, strerror(errno));

  /* Regular files are mapped, not copied. Standard input is read whole
     from where it stands, even when it is a file; so are files that
     report no size, as some in /proc do. */
  owned.name = name;
  if (!from_stdin && S_ISREG(st.st_mode) && st.st_size > 0) {
    uint64_t size = (uint64_t)st.st_size;
    if (size > limit) size = limit;
    if (size > (uint64_t)INT_MAX) too_large(name);
    in->size = (size_t)size;
    in->data = (const unsigned char *)"";
    if (size > 0) {
      void *map = mmap(NULL, in->size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map == MAP_FAILED)
        fail(EXIT_FAILURE, "cannot map %s: %s", name, strerror(errno));
      in->map = map;
      in->data = map;
    }
  } else {
    read_whole(fd, name, limit, in);
  }
  if (!from_stdin) close(fd);
  owned.name = NULL;
  free(name);
}

/* Each attribute string the tool makes exists once, so runs with the same
   attributes have the same pointer. */
static void add_run(struct runs *r, int offset, const char *attr) {
  if (r->count > 0 && r->attr[r->count - 1] == attr)
    return; /* the same attributes go on: no change needed */
  if (r->count + 1 >= r->capacity) {
    r->capacity = r->capacity == 0 ? 64 : r->capacity * 2;
    r->offset = checked_realloc(r->offset, r->capacity * sizeof *r->offset);
    r->attr = checked_realloc(r->attr, r->capacity * sizeof *r->attr);
  }
  r->offset[r->count] = offset;
  r->attr[r->count] = attr;
  ++r->count;
}

/* Runs of the marks alone: each mark, then the default until the next. */
static void mark_runs(const struct mark *marks, size_t nmarks, int size,
                      struct runs *r) {
  for (size_t i = 0; i < nmarks && marks[i].start < (uint64_t)size; ++i) {
    add_run(r, (int)marks[i].start, marks[i].attr);
    if (marks[i].end < (uint64_t)size &&
        (i + 1 == nmarks || marks[i + 1].start != marks[i].end))
      add_run(r, (int)marks[i].end, SCRIBYTE_DEFAULT_ATTR);
  }
}

/* Runs of byte classes, with the marks drawn over them. */
static void class_runs(const unsigned char *data, int size,
                       const struct mark *marks, size_t nmarks,
                       struct runs *r) {
  size_t m = 0;
  const char *current = NULL;
  for (int i = 0; i < size; ++i) {
    const int c = byte_class(data[i]);
    const char *attr;
    while (m < nmarks && marks[m].end <= (uint64_t)i) ++m;
    attr = m < nmarks && marks[m].start <= (uint64_t)i ? marks[m].over_class[c]
                                                       : class_attr[c];
    if (attr != current) {
      add_run(r, i, attr);
      current = attr;
    }
  }
}

/* scribyte(data, size, width, offset[0], attr[0], offset[1], ...,
   attr[n-1], -1). */
static void draw(const unsigned char *data, int size, int width,
                 struct runs *r) {
  struct change_pair *pairs;
  int mark = SCRIBYTE_NO_MARK, err;

  if (r->count > change_call_max())
    fail(EXIT_FAILURE, "%zu colour changes, more than one call can pass "
         "(%zu); dump fewer bytes with --length", r->count, change_call_max());
  pairs = owned.pairs = checked_malloc(r->count * sizeof *pairs);
  if (r->count > 0) {
    mark = r->offset[0];
    for (size_t i = 0; i < r->count; ++i) {
      pairs[i].attr = r->attr[i];
      pairs[i].next = i + 1 < r->count ? r->offset[i + 1] : SCRIBYTE_NO_MARK;
    }
  }
  err = change_call(data, size, width, mark, pairs, r->count);
  if (err != 0)
    fail(EXIT_FAILURE, "cannot make the library call: %s", strerror(err));
  owned.pairs = NULL;
  free(pairs);
}

int main(int argc, char **argv) {
  enum { OPT_MARK = 256, OPT_CLASSES, OPT_VERSION };
  static const struct option options[] = {
      {"width", required_argument, NULL, 'w'},
      {"length", required_argument, NULL, 'n'},
      {"mark", required_argument, NULL, OPT_MARK},
      {"classes", no_argument, NULL, OPT_CLASSES},
      {"help", no_argument, NULL, 'h'},
      {"version", no_argument, NULL, OPT_VERSION},
      {NULL, 0, NULL, 0},
  };
  uint64_t width = 16, limit = UINT64_MAX;
  int classes = 0;
  struct mark *marks = owned.marks =
      checked_malloc((size_t)argc * sizeof *marks);
  size_t nmarks = 0;
  const char *path = NULL;
  struct input in;
  struct runs r = {NULL, NULL, 0, 0};
  int opt;

  opterr = 0;
  while ((opt = getopt_long(argc, argv, ":w:n:h", options, NULL)) != -1) {
    switch (opt) {
      case 'w':
        width = option_number("--width", optarg);
        if (width < 1) fail(EXIT_USAGE, "--width must be at least 1");
        if (width > INT_MAX)
          fail(EXIT_USAGE, "--width %s is too large (at most %d)", optarg,
               INT_MAX);
        break;
      case 'n':
        limit = option_number("--length", optarg);
        break;
      case OPT_MARK:
        parse_mark(optarg, &marks[nmarks]);
        owned.nmarks = ++nmarks;
        break;
      case OPT_CLASSES:
        classes = 1;
        break;
      case 'h':
        release_owned();
        fputs(usage_text, stdout);
        return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
      case OPT_VERSION:
        release_owned();
        printf("scribyte %s\n", SCRIBYTE_TOOL_VERSION);
        return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
      case ':':
        fail(EXIT_USAGE, "option '%s' needs an argument (see --help)",
             argv[optind - 1]);
        break;
      default: {
        /* getopt leaves the offending argument before optind; a long one
           it knows but that was given "=VALUE" sets optopt. */
        const char *given = argv[optind - 1];
        if (strncmp(given, "--", 2) == 0 && optopt != 0)
          fail(EXIT_USAGE, "option '%.*s' takes no argument (see --help)",
               (int)strcspn(given, "="), given);
        if (strncmp(given, "--", 2) == 0)
          fail(EXIT_USAGE, "unknown option '%s' (see --help)", given);
        fail(EXIT_USAGE, "unknown option '-%c' (see --help)", optopt);
      }
    }
  }
  if (optind < argc) path = argv[optind++];
  if (optind < argc)
    fail(EXIT_USAGE, "too many arguments: '%s' after FILE '%s'", argv[optind],
         path);

  qsort(marks, nmarks, sizeof *marks, by_start);
  for (size_t i = 1; i < nmarks; ++i)
    if (marks[i].start < marks[i - 1].end)
      fail(EXIT_USAGE, "--mark '%s' overlaps --mark '%s'", marks[i].text,
           marks[i - 1].text);

  owned.in = &in;
  owned.runs = &r;
  open_input(path, limit, &in);

  if (classes)
    class_runs(in.data, (int)in.size, marks, nmarks, &r);
  else
    mark_runs(marks, nmarks, (int)in.size, &r);

  setvbuf(stdout, NULL, _IOFBF, 1 << 16);
  draw(in.data, (int)in.size, (int)width, &r);
  putchar('\n');
  if (fflush(stdout) != 0 || ferror(stdout))
    fail(EXIT_FAILURE, "cannot write to standard output: %s", strerror(errno));

  release_owned();
  return EXIT_SUCCESS;
}
