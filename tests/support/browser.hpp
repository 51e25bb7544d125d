// SPDX-License-Identifier: MIT
// A real browser for tests: headless Chromium loads a page from a file
// and its DOM, once the page's scripts have run, comes back as text.
#ifndef SCRIBYTE_TEST_BROWSER_HPP
#define SCRIBYTE_TEST_BROWSER_HPP

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace scribyte_test {

// The first "chromium" on the PATH, or "" where there is none.
inline std::string find_chromium() {
  const char *path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string file = (end > at ? dirs.substr(at, end - at) : ".") + "/chromium";
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
      return file;
    at = end + 1;
  }
  return "";
}

// Headless, with nothing that reaches the network or keeps a profile:
// a new, empty profile folder for each run, removed after it; without
// the sandbox only as root, which it refuses to run under.
class Browser {
 public:
  explicit Browser(std::string chromium) : chromium_(std::move(chromium)) {
    char dir[] = "/tmp/scribyte-browser-XXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
  }
  ~Browser() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  Browser(const Browser &) = delete;
  Browser &operator=(const Browser &) = delete;

  bool ready() const { return !dir_.empty(); }
  const std::string &dir() const { return dir_; }

  // The DOM of `html` once loaded, or "" with *error set.
  std::string dump_dom(const std::string &html, std::string *error) {
    const std::string page = dir_ + "/page.html";
    FILE *f = std::fopen(page.c_str(), "w");
    if (f == nullptr || std::fwrite(html.data(), 1, html.size(), f) != html.size()) {
      if (f != nullptr) std::fclose(f);
      *error = "cannot write " + page;
      return "";
    }
    std::fclose(f);
    const std::string profile = dir_ + "/profile-" + std::to_string(++runs_);
    std::string command = "'" + chromium_ + "'" + flags(profile) + " --dump-dom 'file://" + page +
                          "' 2>'" + dir_ + "/stderr'";
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
      *error = "cannot run " + chromium_;
      return "";
    }
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    if (status != 0 || out.empty()) {
      std::string said;
      if (FILE *e = std::fopen((dir_ + "/stderr").c_str(), "r")) {
        while ((n = std::fread(buf, 1, sizeof buf, e)) > 0) said.append(buf, n);
        std::fclose(e);
      }
      if (said.size() > 2000) said = said.substr(said.size() - 2000);
      *error = "chromium exited with status " + std::to_string(status) + ": " + said;
      return "";
    }
    return out;
  }

 private:
  static std::string flags(const std::string &profile) {
    std::string f =
        " --headless --disable-gpu --disable-quic --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync"
        " --user-data-dir='" + profile + "'";
    if (geteuid() == 0) f += " --no-sandbox";
    return f;
  }

  std::string chromium_;
  std::string dir_;
  int runs_ = 0;
};

}  // namespace scribyte_test

#endif
