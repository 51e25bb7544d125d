// A terminal emulator (libvterm) for tests: feed it bytes as a tty would
// deliver them, then read its screen's cells, rows and cursor.
#ifndef SCRIBYTE_TEST_TERMINAL_HPP
#define SCRIBYTE_TEST_TERMINAL_HPP

#include <vterm.h>

#include <cstdint>
#include <string>

namespace scribyte_test {

class Terminal {
 public:
  Terminal(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  // The line discipline turns each line feed into carriage return and line
  // feed (ONLCR); without it every row after the first would start in the
  // column where the row before it ended.
  void feed(const std::string &bytes) {
    std::string cooked;
    for (char c : bytes) {
      if (c == '\n') cooked += '\r';
      cooked += c;
    }
    vterm_input_write(vt_, cooked.data(), cooked.size());
  }

  VTermScreenCell cell(int r, int c) const {
    VTermScreenCell x;
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &x);
    return x;
  }

  // Row r's text, without trailing blanks.
  std::string row(int r) const {
    std::string text;
    for (int c = 0; c < cols_; ++c) {
      const uint32_t ch = cell(r, c).chars[0];
      text += ch == 0 ? ' ' : static_cast<char>(ch);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  int rows_, cols_;
  VTerm *vt_;
  VTermScreen *screen_;
};

}  // namespace scribyte_test

#endif
