// SPDX-License-Identifier: MIT
// What a reader of the HTML form sees: headless Chromium loads the HTML of
// the draw tests' dumps, and a script reads every cell's character and
// computed style (text colour, the background that shows, weight, slant,
// decoration); each must equal libvterm's cell for the lines form of the
// same dump, taken in xterm's default palette, in the light look and in
// the dark one. The renditions libvterm does not keep (dim, concealed,
// dotted and dashed underlines) are held to styles written by hand.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser.hpp"
#include "draw_cases.hpp"
#include "terminal.hpp"

using scribyte_test::Browser;
using scribyte_test::DrawCase;
using scribyte_test::DrawGenerator;
using scribyte_test::draw_one;
using scribyte_test::lines_options;
using scribyte_test::Terminal;

namespace {

// Reads every pre.scribyte of the page, in order, into one text: for each
// block its lines, each line its characters, a tab, and its cells' styles
// as runs "count:style" (style: text colour, background, weight, slant,
// decoration; colours "r,g,b" or "r,g,b,a"). The blocks are separated by
// a line "@@".
const char kScript[] = R"js(
<script>
function rgb(c) {
  let m = c.match(/^rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)$/);
  if (m) return m[1] + ',' + m[2] + ',' + m[3] + (m[4] !== undefined ? ',' + m[4] : '');
  m = c.match(/^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/);
  if (m) {
    const v = [m[1], m[2], m[3]].map(x => Math.round(parseFloat(x) * 255));
    return v.join(',') + (m[4] !== undefined && m[4] !== '1' ? ',' + m[4] : '');
  }
  return c.replace(/ /g, '_');
}
function shownBackground(el) {
  for (; el; el = el.parentElement) {
    const c = getComputedStyle(el).backgroundColor;
    if (c !== 'rgba(0, 0, 0, 0)' && c !== 'transparent') return rgb(c);
  }
  return 'none';
}
function styleOf(el) {
  const cs = getComputedStyle(el);
  const line = cs.textDecorationLine;
  const deco = line === 'none' ? 'none' : line.replace(/ /g, '+') + '/' + cs.textDecorationStyle;
  return [rgb(cs.color), shownBackground(el), cs.fontWeight, cs.fontStyle, deco].join(' ');
}
const blocks = [];
for (const pre of document.querySelectorAll('pre.scribyte')) {
  const lines = [];
  let text = '', runs = [], last = null, count = 0;
  const flush = () => { if (count) runs.push(count + ':' + last); count = 0; };
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const style = styleOf(n.parentElement);
    for (const ch of n.data) {
      if (ch === '\n') {
        flush();
        lines.push(text + '\t' + runs.join(' '));
        text = ''; runs = []; last = null;
        continue;
      }
      text += ch;
      if (style !== last) { flush(); last = style; }
      ++count;
    }
  }
  blocks.push(lines.join('\n'));
}
const out = document.createElement('pre');
out.id = 'cells';
out.textContent = '@@begin\n' + blocks.join('\n@@\n') + '\n@@end';
document.body.replaceChildren(out);
</script>
)js";

struct Look {
  const char *name;
  const char *div_class;
  int fg[3], bg[3];
};
const Look kLight = {"light", "", {0, 0, 0}, {255, 255, 255}};
const Look kDark = {"dark", "scribyte-dark", {255, 255, 255}, {0, 0, 0}};

// xterm's default palette.
std::string palette(int i) {
  static const int basic[16][3] = {
      {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0}, {0, 0, 238},   {205, 0, 205},
      {0, 205, 205},   {229, 229, 229}, {127, 127, 127}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
      {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  int c[3];
  if (i < 16) {
    for (int k = 0; k < 3; ++k) c[k] = basic[i][k];
  } else if (i < 232) {
    const int level[6] = {0, 95, 135, 175, 215, 255};
    c[0] = level[(i - 16) / 36];
    c[1] = level[(i - 16) / 6 % 6];
    c[2] = level[(i - 16) % 6];
  } else {
    c[0] = c[1] = c[2] = 8 + 10 * (i - 232);
  }
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

std::string rgb(const int c[3]) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// A libvterm cell's style as the script writes a browser cell's. Bold
// shows the basic colours 0 to 7 bright, as xterm draws them (libvterm
// keeps the index the string gave; the table's bold strings name their
// colours with SGR 30-37, not with 38;5;0-7, which xterm leaves).
std::string vterm_style(const VTermScreenCell &cell, const Look &look) {
  auto colour = [&](const VTermColor &c, bool fg) {
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : (c.type & VTERM_COLOR_DEFAULT_BG) != 0)
      return rgb(fg ? look.fg : look.bg);
    if (VTERM_COLOR_IS_INDEXED(&c)) {
      int i = c.indexed.idx;
      if (fg && cell.attrs.bold && i < 8) i += 8;
      return palette(i);
    }
    return std::to_string(c.rgb.red) + "," + std::to_string(c.rgb.green) + "," +
           std::to_string(c.rgb.blue);
  };
  std::string text = colour(cell.fg, true), back = colour(cell.bg, false);
  if (cell.attrs.reverse) std::swap(text, back);
  std::string line;
  if (cell.attrs.underline != 0) line = "underline";
  if (cell.attrs.strike) line += std::string(line.empty() ? "" : "+") + "line-through";
  const char *style = cell.attrs.underline == 2 ? "double" : cell.attrs.underline == 3 ? "wavy" : "solid";
  const std::string deco = line.empty() ? "none" : line + "/" + style;
  return text + " " + back + " " + (cell.attrs.bold ? "700" : "400") + " " +
         (cell.attrs.italic ? "italic" : "normal") + " " + deco;
}

// The lines of a dump as the script writes them, from libvterm's screen of
// the lines form.
std::string vterm_lines(const DrawCase &c, const Look &look) {
  const std::string plain = draw_one(lines_options(c, SCRIBYTE_PLAIN), c);
  std::vector<std::string> texts;
  for (size_t at = 0; at < plain.size();) {
    const size_t end = plain.find('\n', at);
    texts.push_back(plain.substr(at, end - at));
    at = end + 1;
  }
  const int rows = static_cast<int>(texts.size()) + 2;
  int cols = 0;
  for (const std::string &t : texts) cols = std::max(cols, static_cast<int>(t.size()) + 4);
  Terminal term(rows, cols);
  term.feed(draw_one(lines_options(c, 0), c));
  std::string out;
  for (size_t r = 0; r < texts.size(); ++r) {
    if (r > 0) out += '\n';
    std::string text, runs, last;
    int count = 0;
    for (int col = 0; col < static_cast<int>(texts[r].size()); ++col) {
      const VTermScreenCell cell = term.cell(static_cast<int>(r), col);
      text += cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]);
      const std::string style = vterm_style(cell, look);
      if (style != last && count != 0) {
        runs += (runs.empty() ? "" : " ") + std::to_string(count) + ":" + last;
        count = 0;
      }
      last = style;
      ++count;
    }
    if (count != 0) runs += (runs.empty() ? "" : " ") + std::to_string(count) + ":" + last;
    out += text + "\t" + runs;
  }
  return out;
}

std::string unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      const size_t end = s.find(';', i);
      const std::string name = s.substr(i + 1, end - i - 1);
      out += name == "lt" ? '<' : name == "gt" ? '>' : name == "amp" ? '&' : name == "quot" ? '"' : '?';
      i = end;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Loads one page of the blocks in their looks; returns what the script
// read of each block, or an empty list with a failure added.
std::vector<std::string> browser_cells(const std::vector<std::string> &blocks,
                                       const std::vector<const Look *> &looks) {
  const std::string chromium = scribyte_test::find_chromium();
  if (chromium.empty()) {
    ADD_FAILURE() << "no chromium on the PATH";
    return {};
  }
  Browser browser(chromium);
  if (!browser.ready()) {
    ADD_FAILURE() << "cannot make a folder for the browser";
    return {};
  }
  std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>cells</title></head><body>";
  for (size_t i = 0; i < blocks.size(); ++i)
    page += "<div class=\"" + std::string(looks[i]->div_class) + "\">" + blocks[i] + "</div>";
  page += kScript;
  page += "</body></html>";
  std::string error;
  const std::string dom = browser.dump_dom(page, &error);
  if (dom.empty()) {
    ADD_FAILURE() << error;
    return {};
  }
  const size_t begin = dom.find("@@begin\n"), end = dom.rfind("\n@@end");
  if (begin == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "the page's script wrote nothing:\n" << dom.substr(0, 2000);
    return {};
  }
  const std::string cells = unescape(dom.substr(begin + 8, end - begin - 8));
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    const size_t next = cells.find("\n@@\n", at);
    out.push_back(cells.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 4;
  }
  if (out.size() != blocks.size()) {
    ADD_FAILURE() << "the script read " << out.size() << " blocks of " << blocks.size();
    return {};
  }
  return out;
}

// The first line where two readings differ, or "".
std::string first_difference(const std::string &want, const std::string &got) {
  size_t a = 0, b = 0;
  for (int line = 0;; ++line) {
    const size_t ea = want.find('\n', a), eb = got.find('\n', b);
    const std::string la = want.substr(a, ea - a), lb = got.substr(b, eb - b);
    if (la != lb)
      return "line " + std::to_string(line) + ":\nlibvterm: " + la + "\nbrowser:  " + lb;
    if (ea == std::string::npos || eb == std::string::npos)
      return ea == eb ? "" : "the line counts differ";
    a = ea + 1;
    b = eb + 1;
  }
}

// The dumps of the draw tests' table: every width and size of the screen
// test, random shapes, and every string of the pool after every string.
std::vector<DrawCase> table() {
  std::vector<DrawCase> cases;
  DrawGenerator gen(1219);
  for (int width : {1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 64, 65, 100}) {
    const size_t w = static_cast<size_t>(width);
    for (size_t size : {size_t{1}, w - 1, w, w + 1, 3 * w + w / 2, 6 * w}) {
      if (size == 0) continue;
      for (int round = 0; round < 4; ++round) cases.push_back(gen.make(width, size, round % 2 == 1));
    }
  }
  DrawGenerator shapes(77);
  for (int round = 0; round < 200; ++round) {
    const int width = 1 + static_cast<int>(shapes.below(24));
    DrawCase c = shapes.make(width, 1 + shapes.below(200), shapes.below(2) == 0, 30);
    if (round % 5 == 0) c.offset = 0xFFFFFFFFull - shapes.below(300);
    for (size_t i = 0; i < c.bytes.size(); i += 7) c.bytes[i] = "<>&\""[i % 4];
    cases.push_back(c);
  }
  const auto &pool = scribyte_test::sgr_pool();
  for (size_t a = 0; a < pool.size(); ++a) {
    for (size_t b = 0; b < pool.size(); ++b) {
      DrawCase c;
      c.width = 4;
      c.bytes = {'a', '<', 'c', '&', 'e', 'f', '>'};
      c.runs = {{0, pool[a]}, {2, pool[b]}, {4, pool[a]}, {6, pool[b]}};
      cases.push_back(c);
    }
  }
  return cases;
}

TEST(HtmlBrowser, EveryCellAsLibvtermShowsTheLines) {
  const std::vector<DrawCase> cases = table();
  std::vector<std::string> blocks, want;
  std::vector<const Look *> looks;
  std::vector<size_t> of_case;
  for (size_t i = 0; i < cases.size(); ++i) {
    const DrawCase &c = cases[i];
    const std::string html = draw_one(scribyte_options{c.width, SCRIBYTE_HTML, 0, c.offset}, c);
    for (const Look *look : {&kLight, &kDark}) {
      blocks.push_back(html);
      looks.push_back(look);
      want.push_back(vterm_lines(c, *look));
      of_case.push_back(i);
    }
  }
  const std::vector<std::string> got = browser_cells(blocks, looks);
  if (got.empty()) return;
  int failures = 0;
  for (size_t i = 0; i < blocks.size() && failures < 5; ++i) {
    const std::string diff = first_difference(want[i], got[i]);
    if (diff.empty()) continue;
    ++failures;
    ADD_FAILURE() << looks[i]->name << " look, " << cases[of_case[i]].describe() << "\n" << diff;
  }
}

// Renditions beyond libvterm's cells, one byte each, in the light look:
// the cell's style as written by hand (text colour, background, weight,
// slant, decoration).
TEST(HtmlBrowser, RenditionsLibvtermDoesNotKeep) {
  struct Shown {
    const char *sgr;
    const char *style;
  };
  const Shown shown[] = {
      {"\033[2m", "0,0,0,0.5 255,255,255 400 normal none"},
      {"\033[2;31m", "205,0,0,0.5 255,255,255 400 normal none"},
      {"\033[2;38;5;208m", "255,135,0,0.5 255,255,255 400 normal none"},
      {"\033[1;2;32m", "0,255,0,0.5 255,255,255 700 normal none"},
      {"\033[2;7m", "255,255,255,0.5 0,0,0 400 normal none"},
      {"\033[8m", "0,0,0,0 255,255,255 400 normal none"},
      {"\033[8;41m", "0,0,0,0 205,0,0 400 normal none"},
      {"\033[4:4m", "0,0,0 255,255,255 400 normal underline/dotted"},
      {"\033[4:5;9m", "0,0,0 255,255,255 400 normal underline+line-through/dashed"},
      {"\033[38:2::10:20:30;48:2:1:40:50:60m", "10,20,30 40,50,60 400 normal none"},
      {"\033[1;38;5;3m", "205,205,0 255,255,255 700 normal none"},
      {"\033[7;38;5;208;48;2;1;2;3m", "1,2,3 255,135,0 400 normal none"},
  };
  std::vector<std::string> blocks;
  std::vector<const Look *> looks;
  for (const Shown &s : shown) {
    DrawCase c;
    c.width = 1;
    c.bytes.push_back('A');
    c.runs = {{0, s.sgr}};
    blocks.push_back(draw_one(scribyte_options{1, SCRIBYTE_HTML, 0, 0}, c));
    looks.push_back(&kLight);
  }
  const std::vector<std::string> got = browser_cells(blocks, looks);
  if (got.empty()) return;
  for (size_t i = 0; i < got.size(); ++i) {
    // The pair's first cell: "0x00000000: " is 12 cells, in red and reset.
    const std::string want = std::string("0x00000000: 41 | A |\t11:205,0,0 255,255,255 400 normal none "
                                         "1:0,0,0 255,255,255 400 normal none 3:") +
                             shown[i].style;
    EXPECT_EQ(got[i].substr(0, want.size()), want) << scribyte_test::escaped(shown[i].sgr);
  }
}

}  // namespace
