/* SPDX-License-Identifier: MIT */
/*
 * scribyte: the command-line tool. Dumps files or standard input with the
 * library, as lines for terminals, pagers, pipes and files.
 *
 * The tool is thin: it parses the options, reads each input in windows of
 * whole rows (input.c), gives every byte its colour (paint.c) and draws
 * each window through libscribyte-draw (draw.c): lines, with --html the
 * lines as HTML, or with --raw the cursor moves scribyte() writes. --diff reads two inputs side by side
 * (compare.c) and draws the rows in which they differ (diff.c). The output
 * goes through the tool's own buffer (out.c), to standard output or a
 * pager (pager.c).
 */
#define _GNU_SOURCE 1

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compare.h"
#include "draw.h"
#include "input.h"
#include "out.h"
#include "page.h"
#include "pager.h"
#include "paint.h"
#include "scribyte_draw.h"
#include "util.h"

#ifndef SCRIBYTE_TOOL_VERSION
#define SCRIBYTE_TOOL_VERSION "unknown"
#endif

enum { EXIT_USAGE = 2 };

/* Input read for one library call; a row wider is a window of its own. */
#define WINDOW_BYTES ((size_t)64 << 10)
#define OUT_BUFFER ((size_t)256 << 10)
#define MAX_LINE_WIDTH (1 << 24)
/* The moves form counts its bytes in an int, as scribyte() does. */
#define MAX_RAW_BYTES ((uint64_t)INT_MAX)

static const char usage_text[] =
    "Usage: scribyte [OPTIONS] [FILE]...\n"
    "Draws a coloured hexadecimal dump of each FILE, or of standard input\n"
    "when there is none or FILE is '-'.\n"
    "\n"
    "  -w, --width N            bytes per row (default: 16, or on a terminal\n"
    "                           the widest of 16, 8, 4, 2 and 1 whose rows,\n"
    "                           offsets past 4 GiB included, fit its columns)\n"
    "  -s, --skip N             start at byte N (offsets shown stay those of\n"
    "                           the input)\n"
    "  -n, --length N           dump at most N bytes (counted from the skip)\n"
    "      --mark START:END[=SGR]\n"
    "                           draw bytes START to END-1 with ESC [ SGR m\n"
    "                           (default SGR 7, reverse video); repeatable,\n"
    "                           marks must not overlap\n"
    "      --find PATTERN[=SGR] draw every occurrence of PATTERN with ESC [ SGR m\n"
    "                           (default 7); \\xHH is any byte, \\\\ a backslash;\n"
    "                           repeatable, a later pattern over an earlier\n"
    "      --classes            colour bytes by class: NUL grey, printable\n"
    "                           ASCII green, white space cyan, other control\n"
    "                           magenta, non-ASCII yellow; marks and found\n"
    "                           patterns are drawn over the class colours\n"
    "  -v, --no-squeeze         show every row (by default a run of rows equal\n"
    "                           to the row before, in bytes and colours, is\n"
    "                           one line '*'; the last row is always shown)\n"
    "      --color[=WHEN]       colour: auto (default: when standard output is\n"
    "                           a terminal, TERM is not 'dumb' and NO_COLOR is\n"
    "                           unset or empty), always or never\n"
    "      --paging=WHEN        pager: auto (default: when standard output is a\n"
    "                           terminal), always or never; $SCRIBYTE_PAGER, else\n"
    "                           $PAGER, else 'less -R' (with LESS=FRX when LESS\n"
    "                           is unset: less leaves at once when the dump fits\n"
    "                           the screen; none when TERM is 'dumb' or there\n"
    "                           is no less); an empty one or 'cat' is no pager\n"
    "      --html[=FORM]        write HTML: a whole page (FORM page, the default),\n"
    "                           in the reader's light or dark look, or the dump's\n"
    "                           <pre> blocks alone (FORM fragment); in colour\n"
    "                           whatever the output is, unless --color=never;\n"
    "                           16 bytes a row unless -w; not with --raw or --diff\n"
    "      --raw                write the cursor moves of the library's own\n"
    "                           dump (one scribyte() call for the whole input),\n"
    "                           then a line feed: at most 2147483647 bytes, no\n"
    "                           squeeze, and its offsets count from the skip\n";
/* The rest: C compilers need take no string longer than 4095 bytes. */
static const char usage_more[] =
    "      --diff A B           compare two FILEs, A and B (either may be '-'): rows\n"
    "                           that differ are drawn for both, side by side when\n"
    "                           the terminal is wide enough, else A's over B's over\n"
    "                           a line with ^^ under each pair and ^ under each\n"
    "                           character that differs (+ where only one input has\n"
    "                           bytes); differing bytes are bold, underlined and red\n"
    "                           (ESC [ 1;4;31m) over their other colours; a run of\n"
    "                           equal rows is one '*' (-v shows them); the last line\n"
    "                           counts what differs\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "Numbers are decimal, or hexadecimal with 0x, and may end in K, M, G, T,\n"
    "P or E (powers of 1024, also KiB...) or KB, MB... (powers of 1000).\n"
    "Offsets are those of the input. Bytes outside marks and patterns are\n"
    "bold blue (ESC [ 1;34m) unless --classes is given. With several files,\n"
    "each dump follows a line with the file's name, as head does.\n"
    "Exit status: 0 on success, 1 when an input cannot be read (or changes\n"
    "size while it is read) or the output cannot be written, 2 on bad usage.\n"
    "With --diff, as cmp's: 0 when A and B are equal, 1 when they differ, 2\n"
    "on trouble (bad usage, an input that cannot be read, a write error).\n";

/* ---- messages ---------------------------------------------------------- */

/* Text for a message or a name line: control bytes as \xHH, so that a
   name cannot move the cursor or change colours. A few at a time. */
static char *shown_ring[4];

static const char *shown(const char *s) {
  static size_t next;
  char **ring = shown_ring;
  static const char digits[] = "0123456789ABCDEF";
  char *t, *q;
  const size_t i = next++ % 4;
  t = ring[i] = xrealloc(ring[i], 4 * strlen(s) + 1);
  for (q = t; *s != '\0'; ++s) {
    const unsigned char c = (unsigned char)*s;
    if (c < 0x20 || c == 0x7F) {
      *q++ = '\\';
      *q++ = 'x';
      *q++ = digits[c >> 4];
      *q++ = digits[c & 15];
    } else {
      *q++ = (char)c;
    }
  }
  *q = '\0';
  return t;
}

static void free_shown(void) {
  for (int i = 0; i < 4; ++i) free(shown_ring[i]);
}

/* What is held at an error exit is given back first, for leak checkers. */
static struct {
  struct paint *paint;
  struct find *finds;
  size_t nfinds;
} owned;

static void release(void) {
  if (owned.paint != NULL) {
    for (size_t i = 0; i < owned.paint->nmarks; ++i) free(owned.paint->marks[i].sgr);
    free(owned.paint->marks);
    paint_free(owned.paint);
  }
  for (size_t i = 0; i < owned.nfinds; ++i) {
    free(owned.finds[i].bytes);
    free(owned.finds[i].sgr);
  }
  free(owned.finds);
  memset(&owned, 0, sizeof owned);
}

__attribute__((noreturn, format(printf, 2, 3)))
static void fail(int status, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsay(format, args);
  va_end(args);
  release();
  exit(status);
}

/* ---- options ----------------------------------------------------------- */

enum number { NUMBER_OK, NUMBER_BAD, NUMBER_TOO_LARGE };

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The number in text up to end, in decimal, or in hexadecimal after 0x or
   0X: digits only, no sign, no blanks; then, as head and dd take them, a
   multiplier: K, M, G, T, P, E (or KiB, MiB...) for powers of 1024, KB,
   MB... for powers of 1000. */
static enum number parse_number(const char *text, const char *end,
                                uint64_t *value) {
  static const char units[] = "KMGTPE";
  int base = 10;
  const char *p = text;
  uint64_t v = 0;
  int too_large = 0, digits = 0;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  for (; p != end; ++p, ++digits) {
    const int d = hex_digit(*p);
    if (d < 0 || d >= base) break;
    const unsigned digit = (unsigned)d;
    if (v > (UINT64_MAX - digit) / (unsigned)base) too_large = 1;
    v = v * (unsigned)base + digit;
  }
  if (digits == 0) return NUMBER_BAD;
  if (p != end) {
    const char *unit = *p != '\0' ? strchr(units, *p) : NULL;
    const size_t rest = (size_t)(end - p);
    uint64_t scale = 1024;
    if (unit == NULL) return NUMBER_BAD;
    if (rest == 2 && p[1] == 'B')
      scale = 1000;
    else if (!(rest == 1 || (rest == 3 && p[1] == 'i' && p[2] == 'B')))
      return NUMBER_BAD;
    for (long n = unit - units + 1; n > 0; --n) {
      if (v > UINT64_MAX / scale) too_large = 1;
      v *= scale;
    }
  }
  if (too_large) return NUMBER_TOO_LARGE;
  *value = v;
  return NUMBER_OK;
}

/* The number of an option, at most `max`. */
static uint64_t option_number(const char *option, const char *text, uint64_t max) {
  uint64_t v = 0;
  switch (parse_number(text, text + strlen(text), &v)) {
    case NUMBER_OK:
      if (v <= max) break;
      /* fall through */
    case NUMBER_TOO_LARGE:
      fail(EXIT_USAGE, "%s '%s' is too large (at most %llu)", option, shown(text),
           (unsigned long long)max);
    case NUMBER_BAD:
      fail(EXIT_USAGE, "invalid number '%s' for %s (decimal, or hexadecimal "
           "with 0x; K, M, G... for powers of 1024)", shown(text), option);
  }
  return v;
}

static char *concat(const char *a, const char *b, const char *c) {
  size_t na = strlen(a), nb = strlen(b), nc = strlen(c);
  char *s = xmalloc(na + nb + nc + 1);
  memcpy(s, a, na);
  memcpy(s + na, b, nb);
  memcpy(s + na + nb, c, nc + 1);
  return s;
}

static void check_sgr(const char *option, const char *text, const char *sgr) {
  if (strspn(sgr, "0123456789;:") != strlen(sgr))
    fail(EXIT_USAGE, "invalid %s '%s': SGR '%s' may hold only digits, ';' "
         "and ':'", option, shown(text), shown(sgr));
}

/* START:END[=SGR] */
static void parse_mark(const char *text, struct mark *m) {
  const char *colon = strchr(text, ':');
  const char *equals, *end_stop, *sgr = "7";
  enum number start, end;
  if (colon == NULL)
    fail(EXIT_USAGE, "invalid --mark '%s': expected START:END[=SGR]", shown(text));
  equals = strchr(colon + 1, '=');
  if (equals != NULL) {
    sgr = equals + 1;
    check_sgr("--mark", text, sgr);
  }
  end_stop = equals != NULL ? equals : colon + 1 + strlen(colon + 1);
  start = parse_number(text, colon, &m->start);
  end = parse_number(colon + 1, end_stop, &m->end);
  if (start == NUMBER_BAD || end == NUMBER_BAD)
    fail(EXIT_USAGE, "invalid --mark '%s': START and END are numbers "
         "(decimal, or hexadecimal with 0x)", shown(text));
  if (start == NUMBER_TOO_LARGE || end == NUMBER_TOO_LARGE)
    fail(EXIT_USAGE, "invalid --mark '%s': a number is too large (at most %llu)",
         shown(text), (unsigned long long)UINT64_MAX);
  if (m->end <= m->start)
    fail(EXIT_USAGE, "invalid --mark '%s': END must be past START", shown(text));
  m->text = text;
  m->sgr = concat("\033[", sgr, "m");
}

/* PATTERN[=SGR], with \xHH and \\ in PATTERN. */
static void parse_find(const char *text, struct find *f) {
  const char *equals = strchr(text, '=');
  const char *end = equals != NULL ? equals : text + strlen(text);
  const char *sgr = equals != NULL ? equals + 1 : "7";
  size_t n = 0;
  memset(f, 0, sizeof *f);
  if (equals != NULL) check_sgr("--find", text, sgr);
  f->bytes = xmalloc((size_t)(end - text) + 1);
  for (const char *p = text; p < end; ++p) {
    if (*p != '\\') {
      f->bytes[n++] = (unsigned char)*p;
    } else if (p + 1 < end && p[1] == '\\') {
      f->bytes[n++] = '\\';
      ++p;
    } else if (p + 3 < end && p[1] == 'x' && hex_digit(p[2]) >= 0 &&
               hex_digit(p[3]) >= 0) {
      f->bytes[n++] = (unsigned char)(hex_digit(p[2]) * 16 + hex_digit(p[3]));
      p += 3;
    } else {
      free(f->bytes);
      fail(EXIT_USAGE, "invalid --find '%s': a backslash starts \\xHH (two hex "
           "digits) or \\\\", shown(text));
    }
  }
  if (n == 0) {
    free(f->bytes);
    fail(EXIT_USAGE, "invalid --find '%s': the pattern is empty", shown(text));
  }
  f->len = n;
  f->sgr = concat("\033[", sgr, "m");
}

static int by_start(const void *a, const void *b) {
  const struct mark *x = a, *y = b;
  return x->start < y->start ? -1 : x->start > y->start;
}

enum when { WHEN_AUTO, WHEN_ALWAYS, WHEN_NEVER };

static enum when parse_when(const char *option, const char *text) {
  if (text == NULL || strcmp(text, "always") == 0) return WHEN_ALWAYS;
  if (strcmp(text, "auto") == 0) return WHEN_AUTO;
  if (strcmp(text, "never") == 0) return WHEN_NEVER;
  fail(EXIT_USAGE, "invalid argument '%s' for %s (auto, always or never)",
       shown(text), option);
}

enum html { HTML_NONE, HTML_PAGE, HTML_FRAGMENT };

struct options {
  uint64_t width, skip, limit;
  int width_given, limit_given, squeeze, raw, diff;
  enum html html;
  enum when color, paging;
  struct paint paint;
  char **files;
  size_t nfiles;
};

/* --help and --version: their output too must arrive. */
static int print_info(const char *text, const char *more) {
  release();
  if (fputs(text, stdout) == EOF || fputs(more, stdout) == EOF || fflush(stdout) != 0) {
    say("cannot write to standard output: %s", strerror(errno));
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

static void parse_options(int argc, char **argv, struct options *o) {
  enum { OPT_MARK = 256, OPT_FIND, OPT_CLASSES, OPT_COLOR, OPT_PAGING, OPT_RAW,
         OPT_VERSION, OPT_DIFF, OPT_HTML };
  static const struct option options[] = {
      {"width", required_argument, NULL, 'w'},
      {"skip", required_argument, NULL, 's'},
      {"length", required_argument, NULL, 'n'},
      {"mark", required_argument, NULL, OPT_MARK},
      {"find", required_argument, NULL, OPT_FIND},
      {"classes", no_argument, NULL, OPT_CLASSES},
      {"no-squeeze", no_argument, NULL, 'v'},
      {"color", optional_argument, NULL, OPT_COLOR},
      {"paging", required_argument, NULL, OPT_PAGING},
      {"raw", no_argument, NULL, OPT_RAW},
      {"html", optional_argument, NULL, OPT_HTML},
      {"diff", no_argument, NULL, OPT_DIFF},
      {"help", no_argument, NULL, 'h'},
      {"version", no_argument, NULL, OPT_VERSION},
      {NULL, 0, NULL, 0},
  };
  struct paint *paint = &o->paint;
  int opt;

  memset(o, 0, sizeof *o);
  o->width = 16;
  o->limit = UINT64_MAX;
  o->squeeze = 1;
  paint_init(paint);
  owned.paint = paint;
  paint->marks = xmalloc((size_t)argc * sizeof *paint->marks);
  owned.finds = paint->finds = xmalloc((size_t)argc * sizeof *paint->finds);

  opterr = 0;
  while ((opt = getopt_long(argc, argv, ":w:s:n:vh", options, NULL)) != -1) {
    switch (opt) {
      case 'w':
        o->width = option_number("--width", optarg, INT_MAX);
        if (o->width < 1) fail(EXIT_USAGE, "--width must be at least 1");
        o->width_given = 1;
        break;
      case 's':
        o->skip = option_number("--skip", optarg, UINT64_MAX);
        break;
      case 'n':
        o->limit = option_number("--length", optarg, UINT64_MAX);
        o->limit_given = 1;
        break;
      case OPT_MARK:
        parse_mark(optarg, &paint->marks[paint->nmarks]);
        ++paint->nmarks;
        break;
      case OPT_FIND:
        parse_find(optarg, &paint->finds[paint->nfinds]);
        owned.nfinds = ++paint->nfinds;
        break;
      case OPT_CLASSES:
        paint->classes = 1;
        break;
      case 'v':
        o->squeeze = 0;
        break;
      case OPT_COLOR:
        o->color = parse_when("--color", optarg);
        break;
      case OPT_PAGING:
        o->paging = parse_when("--paging", optarg);
        break;
      case OPT_RAW:
        o->raw = 1;
        break;
      case OPT_DIFF:
        o->diff = 1;
        break;
      case OPT_HTML:
        if (optarg == NULL || strcmp(optarg, "page") == 0)
          o->html = HTML_PAGE;
        else if (strcmp(optarg, "fragment") == 0)
          o->html = HTML_FRAGMENT;
        else
          fail(EXIT_USAGE, "invalid argument '%s' for --html (page or fragment)",
               shown(optarg));
        break;
      case 'h':
        exit(print_info(usage_text, usage_more));
      case OPT_VERSION:
        exit(print_info("scribyte " SCRIBYTE_TOOL_VERSION "\n", ""));
      case ':':
        fail(EXIT_USAGE, "option '%s' needs an argument (see --help)",
             shown(argv[optind - 1]));
      default: {
        /* getopt leaves the offending argument before optind; a long one
           it knows but that was given "=VALUE" sets optopt. */
        const char *given = argv[optind - 1];
        if (strncmp(given, "--", 2) == 0 && optopt != 0)
          fail(EXIT_USAGE, "option '%.*s' takes no argument (see --help)",
               (int)strcspn(given, "="), shown(given));
        if (strncmp(given, "--", 2) == 0)
          fail(EXIT_USAGE, "unknown option '%s' (see --help)", shown(given));
        if (optopt >= 0x20 && optopt < 0x7F)
          fail(EXIT_USAGE, "unknown option '-%c' (see --help)", optopt);
        fail(EXIT_USAGE, "unknown option '%s' (see --help)", shown(given));
      }
    }
  }
  /* A line holds its row's 4w + 16 cells; past this a line is no longer
     something to read, and its cells would take gigabytes. */
  if (!o->raw && o->width > MAX_LINE_WIDTH)
    fail(EXIT_USAGE, "--width %llu is too large for lines (at most %d; --raw "
         "draws wider rows)", (unsigned long long)o->width, MAX_LINE_WIDTH);
  o->files = argv + optind;
  o->nfiles = (size_t)(argc - optind);
  if (o->diff && o->raw)
    fail(EXIT_USAGE, "--diff draws lines: it does not go with --raw");
  if (o->html && o->raw)
    fail(EXIT_USAGE, "--html draws the lines as HTML: it does not go with --raw");
  if (o->html && o->diff)
    fail(EXIT_USAGE, "--html does not draw --diff's comparison; leave out one of them");
  if (o->diff && o->nfiles != 2)
    fail(EXIT_USAGE, "--diff compares two inputs: give A and B (see --help)");
  if (o->diff && strcmp(o->files[0], "-") == 0 && strcmp(o->files[1], "-") == 0)
    fail(EXIT_USAGE, "--diff: only one of A and B can be standard input");

  qsort(paint->marks, paint->nmarks, sizeof *paint->marks, by_start);
  for (size_t i = 1; i < paint->nmarks; ++i)
    if (paint->marks[i].start < paint->marks[i - 1].end)
      fail(EXIT_USAGE, "--mark '%s' overlaps --mark '%s'",
           shown(paint->marks[i].text), shown(paint->marks[i - 1].text));
  if ((paint->nmarks + 1) * (paint->nfinds + 1) > ((size_t)1 << 20) ||
      paint->nfinds > UINT16_MAX - 1)
    fail(EXIT_USAGE, "too many --mark and --find options together");
}

/* ---- dumping ----------------------------------------------------------- */

struct dumper {
  const struct options *o;
  struct paint *paint;
  struct out *out;
  int width;
  struct draw draw;
};

/* An input as messages show it, made anew. */
static char *name_of(const char *path) {
  return strcmp(path, "-") == 0 ? concat("standard input", "", "")
                                : concat("'", shown(path), "'");
}

/* The same, kept until the next call; NULL frees it. */
static const char *input_name(const char *path) {
  static char *name;
  free(name);
  name = path != NULL ? name_of(path) : NULL;
  return name;
}

static int read_failed(struct dumper *d, const char *name, int err) {
  tell(d->out, "cannot read %s: %s", name, strerror(err));
  return 1;
}

static int draw_failed(struct dumper *d, int err) {
  /* The output's own failure is told once, at the end. */
  if (d->out->err != 0) return 0;
  tell(d->out, "cannot draw the dump: %s", strerror(err));
  return 1;
}

static const char raw_too_long[] =
    "%s holds more than %d bytes, more than the cursor moves count; dump "
    "fewer bytes with --length, or leave out --raw";

/* Windows of whole rows, each drawn as soon as it is read: lines, or the
   moves of one scribyte() call for the whole input with --raw. */
static int dump_windows(struct dumper *d, struct input *in, const char *name) {
  const size_t w = (size_t)d->width;
  const size_t window = w < WINDOW_BYTES ? WINDOW_BYTES / w * w : w;
  /* A pattern that starts in a window may end past it. */
  const size_t ahead = d->paint->lookahead;
  unsigned char *buf = xmalloc(window + ahead);
  const int classes_only = paint_classes_only(d->paint);
  uint32_t *ids =
      paint_active(d->paint) && !classes_only ? xmalloc(window * sizeof *ids) : NULL;
  size_t filled = 0;
  uint64_t offset = d->o->skip, total = 0;
  int status = 0, at_end = 0, too_long = 0;

  draw_begin(&d->draw, d->o->skip);
  for (;;) {
    size_t n;
    int last, err, from_bytes;
    if (!at_end && filled < window + ahead) {
      const ssize_t got = input_read(in, buf + filled, window + ahead - filled);
      if (got < 0) {
        status = read_failed(d, name, errno);
        at_end = 1;
      } else {
        filled += (size_t)got;
        at_end = in->eof;
      }
    }
    /* Every whole row is drawn as soon as the bytes a pattern needs after
       it are had; the library holds back a row that the squeeze may yet
       take, until the next window or the end tells. */
    if (at_end)
      n = filled < window ? filled : window;
    else
      n = filled > ahead ? (filled - ahead) / w * w : 0; /* at most window */
    last = at_end && n == filled;
    if (n == 0 && !last) continue;
    if (d->o->raw && total + n > MAX_RAW_BYTES) {
      /* A pipe longer than the moves count: the dump drawn so far ends
         as one call's would. */
      n = 0;
      last = 1;
      too_long = 1;
    }
    /* A window where no mark or pattern lies is coloured by its bytes'
       classes alone. */
    from_bytes = ids != NULL && n > 0 && paint_ids(d->paint, buf, n, filled, offset, ids);
    if (classes_only || (d->paint->classes && from_bytes))
      err = draw_window_mapped(&d->draw, buf, d->paint->class_id, n, last);
    else
      err = draw_window(&d->draw, buf, ids, n, last);
    if (err != 0) {
      status |= draw_failed(d, err);
      break;
    }
    total += n;
    /* What a window drew goes out now: a slow input shows as it comes. */
    if (!last) out_flush(d->out);
    if (d->out->err != 0) break;
    memmove(buf, buf + n, filled - n);
    filled -= n;
    offset += n;
    if (last) break;
  }
  /* The moves end without a line feed: the tool adds one. */
  if (d->o->raw && total > 0) out_put(d->out, "\n", 1);
  if (too_long) {
    tell(d->out, raw_too_long, name, INT_MAX);
    status = 1;
  }
  free(buf);
  free(ids);
  return status;
}

static int dump(struct dumper *d, const char *path) {
  const char *name = input_name(path);
  struct input in;
  int status, err;

  err = input_open(&in, path, d->o->limit);
  if (err != 0) {
    tell(d->out, "cannot open %s: %s", name, strerror(err));
    return 1;
  }
  err = input_skip(&in, d->o->skip);
  if (err != 0) {
    input_close(&in);
    return read_failed(d, name, err);
  }
  /* A file that is known to be too long for --raw is refused before
     anything is drawn. */
  if (d->o->raw && in.regular && in.size > 0 && in.left > MAX_RAW_BYTES) {
    tell(d->out, raw_too_long, name, INT_MAX);
    input_close(&in);
    return 1;
  }
  paint_restart(d->paint);
  status = dump_windows(d, &in, name);
  if (d->out->err == 0 && input_changed(&in)) {
    tell(d->out, "%s changed size while it was read; the dump ends where the "
         "reading did", name);
    status = 1;
  }
  input_close(&in);
  return status;
}

/* The largest offset a row of the inputs may show (a regular file's is
   known; a pipe's only when --length bounds it). */
static uint64_t last_offset(const struct options *o) {
  uint64_t most = o->skip;
  for (size_t i = 0; i < o->nfiles; ++i) {
    struct stat st;
    const int ok = strcmp(o->files[i], "-") == 0 ? fstat(STDIN_FILENO, &st) == 0
                                                 : stat(o->files[i], &st) == 0;
    uint64_t end = o->limit_given && o->limit <= UINT64_MAX - o->skip
                       ? o->skip + o->limit
                       : UINT64_MAX;
    if (ok && S_ISREG(st.st_mode) && st.st_size > 0 && (uint64_t)st.st_size < end)
      end = (uint64_t)st.st_size;
    else if (!o->limit_given)
      end = o->skip; /* unknown: what the skip shows */
    if (end > o->skip) --end;
    if (end > most) most = end;
  }
  return most;
}

/* The widest of 16, 8, 4, 2 and 1 whose lines fit the terminal. */
static int fit_width(int tty, const struct options *o) {
  struct winsize ws;
  static const int widths[] = {16, 8, 4, 2, 1};
  if (!tty || ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0)
    return 16;
  const uint64_t last = last_offset(o);
  for (size_t i = 0; i < sizeof widths / sizeof *widths; ++i)
    if (draw_row_columns(widths[i], last) <= ws.ws_col) return widths[i];
  return 1;
}

/* Colour under --color=auto: a terminal that shows it, and NO_COLOR unset
   or empty. */
static int auto_colour(int tty) {
  const char *no_color = getenv("NO_COLOR");
  const char *term = getenv("TERM");
  return tty && (no_color == NULL || *no_color == '\0') && term != NULL &&
         *term != '\0' && strcmp(term, "dumb") != 0;
}

/* What is buffered goes out, and the pager is waited for. Returns 1 when
   the output could not be written (a reader that went away is none of
   that) or the pager could not be run, else 0. */
static int end_output(struct out *out) {
  int trouble = 0;
  out_flush(out);
  if (out->err != 0 && out->err != EPIPE) {
    tell(out, "cannot write to standard output: %s", strerror(out->err));
    trouble = 1;
  }
  if (pager_end(out) != 0) trouble = 1;
  return trouble;
}

/* --diff A B: side by side where the terminal holds two rows and the two
   blanks between them. Returns cmp's status. */
static int diff_main(struct options *o, struct out *out, int width, int colour,
                     int tty) {
  struct compare c;
  struct winsize ws;
  int status;
  const size_t row = draw_row_columns(width, last_offset(o));
  memset(&c, 0, sizeof c);
  for (int i = 0; i < 2; ++i) {
    c.path[i] = o->files[i];
    c.name[i] = name_of(o->files[i]);
  }
  c.skip = o->skip;
  c.limit = o->limit;
  c.paint = &o->paint;
  c.out = out;
  c.look.width = width;
  c.look.colour = colour;
  c.look.squeeze = o->squeeze;
  c.look.side_by_side = tty && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 &&
                        ws.ws_col >= 2 * row + 2;
  status = compare_run(&c);
  free((char *)c.name[0]);
  free((char *)c.name[1]);
  return status;
}

int main(int argc, char **argv) {
  struct options o;
  struct out out;
  struct dumper d;
  struct scribyte_options look;
  const int tty = isatty(STDOUT_FILENO);
  int colour, status = 0;
  static char dash[] = "-";
  static char *standard_input[] = {dash};

  parse_options(argc, argv, &o);
  if (o.nfiles == 0) {
    o.files = standard_input;
    o.nfiles = 1;
  }
  /* HTML is coloured whatever the output is: its colours are markup. */
  if (o.html != HTML_NONE)
    colour = o.color != WHEN_NEVER;
  else
    colour = o.color == WHEN_ALWAYS || (o.color == WHEN_AUTO && auto_colour(tty));

  /* A reader that goes away (a pager quit, `head`) ends the tool quietly:
     EPIPE from write() is no error. */
  signal(SIGPIPE, SIG_IGN);
  /* A pipe's 64 KiB make a switch to the reader every 64 KiB; a larger
     pipe halves the cost of the lines' way through it. */
  (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, (int)OUT_BUFFER * 4);
  out_init(&out, STDOUT_FILENO, OUT_BUFFER);
  /* The pager starts with the first bytes to show, so that an empty dump
     or one that only fails shows no pager. */
  if (!o.raw && (o.paging == WHEN_ALWAYS || (o.paging == WHEN_AUTO && tty)))
    out.before_first_write = pager_start;
  /* The moves always hold renditions. */
  on_signals_reset(&out, o.html == HTML_NONE && (colour || o.raw));

  /* Without colour a byte's class shows nothing; and as a class follows
     from the byte, it cannot keep two rows apart for squeeze either. */
  if (!o.raw && !colour) o.paint.classes = 0;

  memset(&d, 0, sizeof d);
  d.o = &o;
  d.paint = &o.paint;
  d.out = &out;
  /* A page's rows do not depend on the terminal's columns. */
  d.width = o.width_given ? (int)o.width : o.html != HTML_NONE ? 16 : fit_width(tty, &o);
  memset(&look, 0, sizeof look);
  look.width = d.width;
  if (o.raw) {
    look.form = SCRIBYTE_MOVES;
  } else {
    look.form = o.html != HTML_NONE ? SCRIBYTE_HTML : SCRIBYTE_LINES;
    look.flags = (colour ? 0 : SCRIBYTE_PLAIN) | (o.squeeze ? SCRIBYTE_SQUEEZE : 0);
  }
  if (draw_init(&d.draw, &out, paint_attr, &o.paint, &look) != 0)
    fail(EXIT_USAGE, "--width %d is too large", d.width);

  if (o.diff) {
    status = diff_main(&o, &out, d.width, colour, tty);
    if (end_output(&out) != 0) status = COMPARE_TROUBLE;
  } else {
    if (o.html == HTML_PAGE) {
      page_begin(&out);
      for (size_t i = 0; i < o.nfiles; ++i)
        page_title(&out, strcmp(o.files[i], "-") == 0 ? "standard input" : shown(o.files[i]));
      page_body(&out);
    }
    for (size_t i = 0; i < o.nfiles && out.err == 0; ++i) {
      const char *name = strcmp(o.files[i], "-") == 0 ? "standard input" : shown(o.files[i]);
      if (o.nfiles > 1 && o.html != HTML_NONE) {
        page_name(&out, name);
      } else if (o.nfiles > 1) {
        if (i > 0) out_put(&out, "\n", 1);
        out_str(&out, "==> ");
        out_str(&out, name);
        out_str(&out, " <==\n");
      }
      status |= dump(&d, o.files[i]);
      if (o.html != HTML_NONE) out_put(&out, "\n", 1);
    }
    if (o.html == HTML_PAGE) page_end(&out);
    status |= end_output(&out);
    status = status != 0 ? EXIT_FAILURE : EXIT_SUCCESS;
  }

  draw_free(&d.draw);
  out_free(&out);
  (void)input_name(NULL);
  release();
  free_shown();
  return status;
}
