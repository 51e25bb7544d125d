/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE 1

#include "pager.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util.h"

const char *tool_program = "scribyte";

static volatile pid_t pager_pid = -1;
static volatile int pager_fd = -1;
static const char *pager_cmd;

/* What the signal handler needs, set once. */
static struct out *signal_out;
static int signal_colour;

/* Messages held back for standard error while a pager shows the dump. */
static char *held;
static size_t held_len, held_cap;

/* Whether `name` is an executable file in a folder of $PATH. */
static int on_path(const char *name) {
  const char *path = getenv("PATH");
  char file[4096];
  if (path == NULL || *path == '\0') return 0;
  for (const char *dir = path;; ++dir) {
    const char *end = strchr(dir, ':');
    size_t n = end ? (size_t)(end - dir) : strlen(dir);
    /* An empty entry is the current folder. */
    int len = snprintf(file, sizeof file, "%.*s/%s", (int)n, n ? dir : ".", name);
    if (len > 0 && (size_t)len < sizeof file && access(file, X_OK) == 0) return 1;
    if (end == NULL) return 0;
    dir = end;
  }
}

const char *pager_command(void) {
  const char *cmd = getenv("SCRIBYTE_PAGER");
  if (cmd == NULL) cmd = getenv("PAGER");
  if (cmd == NULL) {
    /* less on a terminal that cannot move the cursor stops to warn; and
       where there is no less (a minimal system), the dump goes to the
       terminal rather than into a pager that cannot run. A pager the user
       named is run, and its failure said. */
    const char *term = getenv("TERM");
    if (term == NULL || *term == '\0' || strcmp(term, "dumb") == 0) return NULL;
    if (!on_path("less")) return NULL;
    cmd = "less -R";
  }
  if (*cmd == '\0' || strcmp(cmd, "cat") == 0) return NULL;
  return cmd;
}

static const char reset[] = "\033[0m";

static void write_quietly(int fd, const char *p, size_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    p += done;
    n -= (size_t)done;
  }
}

/* Ends the rendition a row may have left on: the terminal takes ESC as
   the end of any sequence it was in, so this holds even in the middle of
   one. A line left open is ended. */
static void reset_rendition(int fd, int mid_line) {
  write_quietly(fd, reset, sizeof reset - 1);
  if (mid_line) write_quietly(fd, "\n", 1);
}

/* A signal that ends the tool: the rows stop where they are, in whatever
   rendition. Everything here is async-signal-safe. */
static void die_of_signal(int sig) {
  const int saved = errno;
  if (pager_pid >= 0) {
    int status;
    if (pager_fd >= 0) {
      /* The pager may not be reading: a full pipe must not hold the tool. */
      (void)fcntl(pager_fd, F_SETFL, O_WRONLY | O_NONBLOCK);
      if (signal_colour) reset_rendition(pager_fd, signal_out->mid_line);
      close(pager_fd);
      pager_fd = -1;
    }
    /* The pager is the tool's child: the tool waits for it before it
       dies, or the shell would take the terminal back from under it. */
    while (waitpid(pager_pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (signal_colour && isatty(STDOUT_FILENO)) reset_rendition(STDOUT_FILENO, 0);
  } else if (signal_colour && signal_out != NULL) {
    reset_rendition(signal_out->fd, signal_out->mid_line);
  }
  errno = saved;
  signal(sig, SIG_DFL);
  raise(sig);
}

static void catch_signals(void) {
  static const int signals[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};
  for (size_t i = 0; i < sizeof signals / sizeof *signals; ++i)
    signal(signals[i], die_of_signal);
}

void on_signals_reset(struct out *o, int colour) {
  signal_out = o;
  signal_colour = colour;
  if (colour) catch_signals();
}

void pager_start(struct out *o) {
  int fds[2];
  pid_t pid;
  const char *cmd = pager_command();
  if (cmd == NULL) return;
  pager_cmd = cmd;
  fflush(stderr);
  if (pipe(fds) != 0) {
    say("cannot start the pager: %s", strerror(errno));
    return; /* the lines go to the terminal */
  }
  pid = fork();
  if (pid < 0) {
    say("cannot start the pager: %s", strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (pid == 0) {
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (getenv("LESS") == NULL) setenv("LESS", "FRX", 1);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execl("/bin/sh", "sh", "-c", cmd, (char *)NULL);
    _exit(127);
  }
  close(fds[0]);
  pager_pid = pid;
  o->fd = pager_fd = fds[1];
  o->mid_line = 0;
  /* Whatever the colour, the tool waits for the pager when interrupted. */
  catch_signals();
}

static void write_held(void) {
  if (held_len > 0) {
    fwrite(held, 1, held_len, stderr);
    fflush(stderr);
  }
  free(held);
  held = NULL;
  held_len = held_cap = 0;
}

int pager_end(struct out *o) {
  int status, failed = 0;
  if (pager_pid >= 0) {
    close(o->fd);
    o->fd = pager_fd = -1;
    while (waitpid(pager_pid, &status, 0) < 0) {
      if (errno != EINTR) {
        status = 0;
        break;
      }
    }
    pager_pid = -1;
    if (WIFEXITED(status) &&
        (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)) {
      write_held();
      say("cannot run the pager '%s'", pager_cmd);
      failed = 1;
    }
  }
  write_held();
  return failed;
}

void vsay(const char *format, va_list args) {
  fprintf(stderr, "%s: ", tool_program);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}

void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsay(format, args);
  va_end(args);
}

void tell(struct out *o, const char *format, ...) {
  va_list args;
  char *text = NULL;
  int n;
  va_start(args, format);
  n = vasprintf(&text, format, args);
  va_end(args);
  if (n < 0) out_of_memory();
  out_flush(o);
  if (pager_fd >= 0 && o->fd == pager_fd && o->err == 0) {
    out_str(o, tool_program);
    out_str(o, ": ");
    out_str(o, text);
    out_put(o, "\n", 1);
    out_flush(o);
    if (isatty(STDERR_FILENO)) {
      /* Under the pager it could not be read: it follows the pager. */
      const size_t need = strlen(tool_program) + 2 + (size_t)n + 1;
      if (held_cap - held_len < need) {
        held_cap = (held_len + need) * 2;
        held = xrealloc(held, held_cap);
      }
      held_len += (size_t)sprintf(held + held_len, "%s: %s\n", tool_program, text);
      free(text);
      return;
    }
  }
  fprintf(stderr, "%s: %s\n", tool_program, text);
  fflush(stderr);
  free(text);
}
