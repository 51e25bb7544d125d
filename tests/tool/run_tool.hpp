// SPDX-License-Identifier: MIT
// Runs the scribyte tool as a separate process, as a shell would.
#ifndef SCRIBYTE_TEST_RUN_TOOL_HPP
#define SCRIBYTE_TEST_RUN_TOOL_HPP

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace scribyte_test {

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

struct Run {
  std::vector<std::string> args;
  std::string input;               // to standard input through a pipe
  int stdin_fd = -1;               // instead of the pipe
  std::string stdout_path;         // instead of a pipe: a file opened for writing
  std::vector<std::string> env;    // NAME=VALUE added; NAME= alone removes NAME
  std::vector<std::string> empty;  // NAMEs set to the empty string
  size_t close_stdout_after = 0;   // close the pipe after this many bytes (0: read all)
};

// A started tool: its pid and the reading ends of its output pipes.
struct Started {
  pid_t pid = -1;
  int out = -1, err = -1, in = -1;
};

inline Started start_tool(const Run &run) {
  int in[2], out[2], err[2];
  // SCRIBYTE_TOOL names another copy of the tool: tests/tool/unprivileged.sh
  // runs one that an unprivileged user can reach.
  const char *tool = std::getenv("SCRIBYTE_TOOL");
  if (tool == nullptr || *tool == '\0') tool = SCRIBYTE_TOOL_PATH;
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    dup2(run.stdin_fd >= 0 ? run.stdin_fd : in[0], 0);
    if (!run.stdout_path.empty()) {
      const int fd = open(run.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (const auto &e : run.env) {
      const size_t eq = e.find('=');
      if (eq + 1 == e.size())
        unsetenv(e.substr(0, eq).c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    for (const auto &name : run.empty) setenv(name.c_str(), "", 1);
    signal(SIGPIPE, SIG_DFL);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(tool));
    for (const auto &a : run.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);  // the tool may exit without reading its input
  return Started{pid, out[0], err[0], in[1]};
}

inline int wait_tool(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) std::abort();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the tool to its end. Standard output and standard error are read as
// they come, so a large dump cannot fill a pipe and stall the tool.
inline Result run_tool(const Run &run) {
  Started s = start_tool(run);
  Result r;
  size_t written = 0;
  int to_tool = s.in;
  if (run.input.empty()) {
    close(to_tool);
    to_tool = -1;
  }
  bool out_open = true, err_open = true;
  static char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3] = {{s.out, POLLIN, 0}, {s.err, POLLIN, 0}, {to_tool, POLLOUT, 0}};
    if (!out_open) fds[0].fd = -1;
    if (!err_open) fds[1].fd = -1;
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        (i == 0 ? out_open : err_open) = false;
      }
    }
    if (out_open && run.close_stdout_after > 0 && r.out.size() >= run.close_stdout_after) {
      close(s.out);
      s.out = -1;
      out_open = false;
    }
    if (to_tool >= 0 && fds[2].revents != 0) {
      const ssize_t n = fds[2].revents & POLLOUT
                            ? write(to_tool, run.input.data() + written, run.input.size() - written)
                            : -1;
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == run.input.size()) {
        close(to_tool);
        to_tool = -1;
      }
    }
  }
  if (to_tool >= 0) close(to_tool);
  if (s.out >= 0) close(s.out);
  close(s.err);
  r.status = wait_tool(s.pid);
  return r;
}

// The old form: arguments, standard input, and standard output to
// /dev/full or a pipe.
inline Result run_tool(const std::vector<std::string> &args, const std::string &input = "",
                       bool stdout_to_dev_full = false, int stdin_fd = -1) {
  Run run;
  run.args = args;
  run.input = input;
  run.stdin_fd = stdin_fd;
  if (stdout_to_dev_full) run.stdout_path = "/dev/full";
  return run_tool(run);
}

}  // namespace scribyte_test

#endif
