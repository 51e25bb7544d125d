// SPDX-License-Identifier: MIT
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
    // In pieces, as a tty hands them over: libvterm decodes a whole write
    // on its stack.
    for (size_t at = 0; at < cooked.size(); at += 4096) {
      const size_t n = cooked.size() - at < 4096 ? cooked.size() - at : 4096;
      vterm_input_write(vt_, cooked.data() + at, n);
    }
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

// Where two screens first differ in a cell's character or rendition (a
// blank never written and a blank written in the default rendition are
// the same cell), or "" when they show the same.
inline std::string screen_difference(const Terminal &a, const Terminal &b) {
  for (int r = 0; r < a.rows() && r < b.rows(); ++r) {
    for (int c = 0; c < a.cols() && c < b.cols(); ++c) {
      const VTermScreenCell x = a.cell(r, c), y = b.cell(r, c);
      const uint32_t cx = x.chars[0] == 0 ? ' ' : x.chars[0];
      const uint32_t cy = y.chars[0] == 0 ? ' ' : y.chars[0];
      const VTermScreenCellAttrs &p = x.attrs, &q = y.attrs;
      const bool same_pen = p.bold == q.bold && p.underline == q.underline &&
                            p.italic == q.italic && p.blink == q.blink &&
                            p.reverse == q.reverse && p.strike == q.strike &&
                            p.font == q.font;
      const bool same_colour = vterm_color_is_equal(&x.fg, &y.fg) &&
                               vterm_color_is_equal(&x.bg, &y.bg);
      if (cx != cy || !same_pen || !same_colour) {
        return "row " + std::to_string(r) + ", column " + std::to_string(c) +
               ": '" + std::string(1, static_cast<char>(cx)) + "' bold " +
               std::to_string(p.bold) + " underline " + std::to_string(p.underline) +
               " reverse " + std::to_string(p.reverse) + (same_colour ? "" : ", colours differ") +
               " against '" + std::string(1, static_cast<char>(cy)) + "' bold " +
               std::to_string(q.bold) + " underline " + std::to_string(q.underline) +
               " reverse " + std::to_string(q.reverse) + "\nrows:\n" + a.row(r) + "\n" +
               b.row(r);
      }
    }
  }
  return "";
}

}  // namespace scribyte_test

#endif
