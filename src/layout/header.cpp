// SPDX-License-Identifier: MIT
// Types from a header: the system's compiler builds a probe unit that
// includes the header and uses the type into an object with debug
// information, which is then read as any other ELF file. The layout is
// thus the compiler's own, for this machine's ABI.
//
// The compiler is started with posix_spawnp and every option a separate
// argument (no shell reads any of it), in a private temporary folder
// that is emptied and removed however the compilation ends.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "model.hpp"

extern char **environ;

namespace scribyte_engine {
namespace {

// The temporary folder and everything in it, gone when this goes.
class Folder {
 public:
  Folder() {
    const char *base = std::getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::string pattern = std::string(base) + "/scribyte-layout-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (!mkdtemp(text.data()))  // mode 0700
      throw Failure(std::string("cannot create a temporary folder in ") + base + ": " +
                    std::strerror(errno));
    path_ = text.data();
  }
  ~Folder() {
    if (DIR *dir = opendir(path_.c_str())) {
      while (struct dirent *entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        unlink((path_ + "/" + entry->d_name).c_str());
      }
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

void write_file(const std::string &path, const std::string &text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = errno;
      close(fd);
      throw Failure("cannot write " + path + ": " + std::strerror(error));
    }
    done += size_t(n);
  }
  close(fd);
}

std::string read_file(const std::string &path, size_t most) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    if (text.size() >= most) {
      text.resize(most);
      text += "...";
      break;
    }
  }
  close(fd);
  return text;
}

bool ends_with(const std::string &text, const char *end) {
  size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Words of $CC: a program and its own options, split at blanks (no
// quoting, no expansion).
std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Runs a program with its standard input from /dev/null and its output
// (with its errors too, when `errors` is set) into the file `out`, and
// waits for it. Returns 0 with its wait status, or posix_spawnp's error.
int run(const std::vector<std::string> &args, const std::string &out, bool errors, int *status) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errors) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return spawned;
  while (waitpid(pid, status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// The compiler's --version says whether it is clang, whose options for
// full class descriptions differ from gcc's.
bool is_clang(std::vector<std::string> args, const Folder &folder) {
  args.push_back("--version");
  std::string out = folder.path() + "/version.txt";
  int status;
  bool ran = run(args, out, false, &status) == 0;
  std::string text = read_file(out, 4096);
  unlink(out.c_str());
  return ran && text.find("clang") != std::string::npos;
}

void check_value(const char *what, const std::string &value) {
  if (value.empty()) throw Failure(std::string(what) + " is empty");
  if (value[0] == '-')
    throw Failure(std::string(what) + " " + value +
                  " starts with '-', which the compiler would read as an option");
  for (char c : value)
    if (c == '\n' || c == '\r')
      throw Failure(std::string(what) + " holds a line break");
}

}  // namespace

NamedType from_header(const std::string &header, const std::string &type,
                      const std::vector<std::string> &include_dirs,
                      const std::vector<std::string> &defines,
                      const std::string &standard, int language,
                      const std::string &compiler_text) {
  for (auto &d : include_dirs) check_value("-I", d);
  for (auto &d : defines) check_value("-D", d);
  if (!standard.empty()) {
    check_value("--std", standard);
    for (char c : standard)
      if (!std::isalnum((unsigned char)c) && c != '+' && c != '_')
        throw Failure("--std " + standard + ": not a language standard's name");
  }
  auto [name, count] = split_count(type);
  // The type's name goes into the probe unit's source: only what a type
  // name is made of, so that it cannot bring code or directives of its own.
  if (name.empty()) throw Failure("TYPE " + type + ": no type named");
  for (char c : name)
    if (!std::isalnum((unsigned char)c) && !std::strchr("_ :<>,*&", c))
      throw Failure("TYPE " + type + ": '" + std::string(1, c) +
                    "' is not part of a type's name");
  char resolved[PATH_MAX];
  if (!realpath(header.c_str(), resolved))
    throw Failure(header + ": " + std::strerror(errno));
  struct stat info;
  if (stat(resolved, &info) != 0 || !S_ISREG(info.st_mode))
    throw Failure(header + ": not a regular file");
  bool cplusplus = language == 2;
  if (language == 0)
    cplusplus = ends_with(header, ".hpp") || ends_with(header, ".hh") ||
                ends_with(header, ".hxx") || ends_with(header, ".h++") ||
                ends_with(header, ".H") || ends_with(header, ".cpp") ||
                ends_with(header, ".cc") || ends_with(header, ".cxx");
  std::string program = compiler_text;
  if (program.empty()) {
    const char *env = std::getenv(cplusplus ? "CXX" : "CC");
    program = env && *env ? env : cplusplus ? "c++" : "cc";
  }
  std::vector<std::string> args = words(program);
  if (args.empty()) throw Failure("no compiler named");
  if (args[0][0] == '-') throw Failure("the compiler " + args[0] + " starts with '-'");

  Folder folder;
  std::string source = folder.path() + (cplusplus ? "/probe.cpp" : "/probe.c");
  std::string object = folder.path() + "/probe.o";
  std::string messages = folder.path() + "/messages.txt";
  // A pointer is enough for the compiler to describe the whole type, and
  // works for any type, even one without a constructor to call.
  std::string probe = name;
  while (!probe.empty() && (probe.back() == ' ')) probe.pop_back();
  write_file(source, std::string("/* scribyte's probe of a header's type */\n") + probe +
                         " *scribyte_probe_object;\n");
  bool clang = is_clang(args, folder);
  args.insert(args.end(), {"-g", "-O0", "-w", "-c", "-o", object, "-x", cplusplus ? "c++" : "c"});
  if (cplusplus)  // describe classes here too, not only where their vtable is
    args.push_back(clang ? "-fstandalone-debug" : "-femit-class-debug-always");
  args.push_back("-fno-eliminate-unused-debug-types");
  for (auto &d : include_dirs) args.insert(args.end(), {"-I", d});
  for (auto &d : defines) args.insert(args.end(), {"-D", d});
  if (!standard.empty()) args.insert(args.end(), {"--std", standard});
  args.insert(args.end(), {"-include", resolved, source});

  int status = 0;
  int failed = run(args, messages, true, &status);
  if (failed)
    throw Failure("cannot run the compiler " + args[0] + ": " + std::strerror(failed));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string said = read_file(messages, 8192);
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    // The probe's own path means nothing to the user.
    for (size_t at; (at = said.find(source)) != std::string::npos;)
      said.replace(at, source.size(), "<probe of TYPE>");
    std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status));
    throw Failure(header + " with TYPE " + name + " does not compile (" + args[0] + ", " + how +
                  ")" + (said.empty() ? "" : ":\n" + said));
  }
  try {
    return from_dwarf(object, type);
  } catch (const Failure &failure) {
    std::string text = failure.what();
    size_t at = text.find(object);
    while (at != std::string::npos) {
      text.replace(at, object.size(), header);
      at = text.find(object, at + header.size());
    }
    throw Failure(text);
  }
}

}  // namespace scribyte_engine
