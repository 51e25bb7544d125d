// SPDX-License-Identifier: MIT
// A temporary directory of fixture files for one whole test program,
// made before its first test and removed after its last.
#ifndef SCRIBYTE_TEST_FIXTURE_FILES_HPP
#define SCRIBYTE_TEST_FIXTURE_FILES_HPP

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace scribyte_test {

class Files : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "scribyte-tool-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + dir_ + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  }
  // Writes `bytes` to the file `name` in the directory; returns its path.
  static std::string write(const std::string &name, const std::string &bytes) {
    const std::string p = path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string path(const std::string &name) { return dir_ + "/" + name; }
  static std::string read(const std::string &name) {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static const std::string &dir() { return dir_; }

 private:
  inline static std::string dir_;
};

}  // namespace scribyte_test

#endif
