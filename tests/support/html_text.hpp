// SPDX-License-Identifier: MIT
// The text a browser shows of HTML the draw library writes: its tags
// dropped and the references it writes (&lt; &gt; &amp;) read back; any
// other reference reads as '?'.
#ifndef SCRIBYTE_TEST_HTML_TEXT_HPP
#define SCRIBYTE_TEST_HTML_TEXT_HPP

#include <string>

namespace scribyte_test {

inline std::string html_text(const std::string &html) {
  std::string text;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      i = html.find('>', i);
    } else if (html[i] == '&') {
      const size_t end = html.find(';', i);
      const std::string name = html.substr(i + 1, end - i - 1);
      text += name == "lt" ? '<' : name == "gt" ? '>' : name == "amp" ? '&' : '?';
      i = end;
    } else {
      text += html[i];
    }
  }
  return text;
}

}  // namespace scribyte_test

#endif
