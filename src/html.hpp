// SPDX-License-Identifier: MIT
// The HTML form: the rows of the lines form in a <pre> block, each
// stretch of characters of one rendition in a <span> whose classes and
// style give what xterm shows for the lines form there. The rendition of
// a cell is its string applied to the reset rendition (sgr.hpp), which is
// what a terminal shows for the lines form; the header and the frame are
// red, column 11 and a short row's missing cells are in the reset
// rendition, outside any span. Consecutive characters of one rendition on
// a line share one span, and a line's spans close before its line feed.
//
// The block is opened by a style sheet for the classes (xterm's default
// palette; the default colours from --scribyte-fg and --scribyte-bg: light,
// black on white, unless a page sets them, or dark, white on black, where
// class scribyte-dark is on the block or around it; scribyte-light gives
// the light one back) and <pre class="scribyte">; it is closed by </pre>.
// The plain form is the <pre> block with the characters alone.
// Characters that HTML takes for markup ('<', '>', '&') are written as
// references.
#ifndef SCRIBYTE_HTML_HPP
#define SCRIBYTE_HTML_HPP

#include "lines.hpp"
#include "render.hpp"
#include "sgr.hpp"

namespace {

// The style sheet, behind which every span is drawn. The text colour of a
// span is --c (a class for the 16 basic colours and the default
// background, inline for the others), so that dim can mix it.
#define SCRIBYTE_HTML_BASIC(n, rgb) \
  "pre.scribyte .f" #n "{--c:" rgb "}pre.scribyte .g" #n "{background:" rgb "}"
constexpr char kHtmlStyle[] =
    "<style>"
    "pre.scribyte{--c:initial;color:var(--scribyte-fg,#000);"
    "background:var(--scribyte-bg,#fff);padding:.5em}"
    ".scribyte-light{--scribyte-fg:#000;--scribyte-bg:#fff}"
    ".scribyte-dark{--scribyte-fg:#fff;--scribyte-bg:#000}"
    "pre.scribyte span{color:var(--c,var(--scribyte-fg,#000))}"
    "pre.scribyte .b{font-weight:bold}"
    "pre.scribyte .d{color:color-mix(in srgb,var(--c,var(--scribyte-fg,#000)) 50%,transparent)}"
    "pre.scribyte .i{font-style:italic}"
    "pre.scribyte .u{text-decoration-line:underline}"
    "pre.scribyte .s{text-decoration-line:line-through}"
    "pre.scribyte .u.s{text-decoration-line:underline line-through}"
    "pre.scribyte .u2{text-decoration-style:double}"
    "pre.scribyte .u3{text-decoration-style:wavy}"
    "pre.scribyte .u4{text-decoration-style:dotted}"
    "pre.scribyte .u5{text-decoration-style:dashed}"
    "pre.scribyte .k{animation:scribyte-blink 1s step-end infinite}"
    "@keyframes scribyte-blink{50%{color:transparent}}"
    "pre.scribyte .h{color:transparent}"
    "pre.scribyte .v{--c:var(--scribyte-bg,#fff)}"
    "pre.scribyte .w{background:var(--scribyte-fg,#000)}"
    SCRIBYTE_HTML_BASIC(0, "#000000") SCRIBYTE_HTML_BASIC(1, "#cd0000")
    SCRIBYTE_HTML_BASIC(2, "#00cd00") SCRIBYTE_HTML_BASIC(3, "#cdcd00")
    SCRIBYTE_HTML_BASIC(4, "#0000ee") SCRIBYTE_HTML_BASIC(5, "#cd00cd")
    SCRIBYTE_HTML_BASIC(6, "#00cdcd") SCRIBYTE_HTML_BASIC(7, "#e5e5e5")
    SCRIBYTE_HTML_BASIC(8, "#7f7f7f") SCRIBYTE_HTML_BASIC(9, "#ff0000")
    SCRIBYTE_HTML_BASIC(10, "#00ff00") SCRIBYTE_HTML_BASIC(11, "#ffff00")
    SCRIBYTE_HTML_BASIC(12, "#5c5cff") SCRIBYTE_HTML_BASIC(13, "#ff00ff")
    SCRIBYTE_HTML_BASIC(14, "#00ffff") SCRIBYTE_HTML_BASIC(15, "#ffffff")
    "</style>";
#undef SCRIBYTE_HTML_BASIC
constexpr char kHtmlOpen[] = "<pre class=\"scribyte\">";
constexpr char kHtmlClose[] = "</pre>";
constexpr char kSpanClose[] = "</span>";
constexpr char kHtmlRed[] = "<span class=\"f1\">";  // the header and the frame

// xterm's default palette: the 16 basic colours, the 6x6x6 cube, 24 greys.
struct Palette {
  uint8_t rgb[256][3];
};

constexpr Palette make_palette() {
  Palette p{};
  const uint8_t basic[16][3] = {
      {0, 0, 0},       {205, 0, 0},     {0, 205, 0},   {205, 205, 0},
      {0, 0, 238},     {205, 0, 205},   {0, 205, 205}, {229, 229, 229},
      {127, 127, 127}, {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
      {92, 92, 255},   {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 3; ++k) p.rgb[i][k] = basic[i][k];
  const uint8_t level[6] = {0, 95, 135, 175, 215, 255};
  for (int i = 16; i < 232; ++i) {
    const int n = i - 16;
    p.rgb[i][0] = level[n / 36];
    p.rgb[i][1] = level[n / 6 % 6];
    p.rgb[i][2] = level[n % 6];
  }
  for (int i = 232; i < 256; ++i)
    for (int k = 0; k < 3; ++k) p.rgb[i][k] = static_cast<uint8_t>(8 + 10 * (i - 232));
  return p;
}

constexpr Palette kPalette = make_palette();

// A character cell's text in HTML, padded to 8 bytes, and its size.
struct HtmlGlyphs {
  char text[256][8];
  uint8_t size[256];
};

constexpr HtmlGlyphs make_html_glyphs() {
  HtmlGlyphs g{};
  for (int b = 0; b < 256; ++b) {
    const char *t = b == '<' ? "&lt;" : b == '>' ? "&gt;" : b == '&' ? "&amp;" : nullptr;
    if (t == nullptr) {
      g.text[b][0] = kTables.glyph[b];
      g.size[b] = 1;
      continue;
    }
    int n = 0;
    for (; t[n] != '\0'; ++n) g.text[b][n] = t[n];
    g.size[b] = static_cast<uint8_t>(n);
  }
  return g;
}

constexpr HtmlGlyphs kHtmlGlyphs = make_html_glyphs();

// The longest span opener: every class and both colours inline.
constexpr size_t kMaxOpen = 96;

// Writes the opener of a span in rendition r at out (at most kMaxOpen
// bytes); returns its size, 0 for the reset rendition's look (no span).
inline size_t html_opener(const Rendition &r, char *out) {
  SgrColour fg = r.fg;
  // xterm draws bold text in the basic colours 0 to 7 of SGR 30-37 in
  // their bright forms, 8 to 15.
  if ((r.flags & Rendition::kBold) != 0 && fg.kind == SgrColour::kBasic && fg.index < 8)
    fg.index = static_cast<uint8_t>(fg.index + 8);
  SgrColour text = fg, back = r.bg;
  const bool reverse = (r.flags & Rendition::kReverse) != 0;
  if (reverse) text = r.bg, back = fg;

  char classes[40];
  size_t nc = 0;
  auto add = [&](const char *c) {
    if (nc != 0) classes[nc++] = ' ';
    while (*c != '\0') classes[nc++] = *c++;
  };
  char style[48];
  size_t ns = 0;
  auto add_style = [&](const char *name, const SgrColour &c) {
    uint8_t rgb[3] = {c.r, c.g, c.b};
    if (c.kind == SgrColour::kIndexed)
      for (int k = 0; k < 3; ++k) rgb[k] = kPalette.rgb[c.index][k];
    if (ns != 0) style[ns++] = ';';
    while (*name != '\0') style[ns++] = *name++;
    style[ns++] = '#';
    for (int k = 0; k < 3; ++k) {
      style[ns++] = "0123456789abcdef"[rgb[k] >> 4];
      style[ns++] = "0123456789abcdef"[rgb[k] & 15];
    }
  };
  // A colour of the palette's first 16 by its class, named by prefix.
  auto add_colour = [&](char prefix, const char *name, const SgrColour &c,
                        const char *swapped_default) {
    if (c.kind == SgrColour::kDefault) {
      if (reverse) add(swapped_default);
    } else if (c.kind == SgrColour::kBasic ||
               (c.kind == SgrColour::kIndexed && c.index < 16)) {
      char cls[4] = {prefix, 0, 0, 0};
      if (c.index >= 10) {
        cls[1] = '1';
        cls[2] = static_cast<char>('0' + c.index - 10);
      } else {
        cls[1] = static_cast<char>('0' + c.index);
      }
      add(cls);
    } else {
      add_style(name, c);
    }
  };

  if (r.flags & Rendition::kBold) add("b");
  if (r.flags & Rendition::kDim) add("d");
  if (r.flags & Rendition::kItalic) add("i");
  if (r.underline != 0) {
    add("u");
    if (r.underline >= 2) {
      const char cls[3] = {'u', static_cast<char>('0' + r.underline), 0};
      add(cls);
    }
  }
  if (r.flags & Rendition::kBlink) add("k");
  if (r.flags & Rendition::kStrike) add("s");
  if (r.flags & Rendition::kHidden) add("h");
  add_colour('f', "--c:", text, "v");
  add_colour('g', "background:", back, "w");
  if (nc == 0 && ns == 0) return 0;

  char *p = out;
  auto put = [&](const char *s, size_t n) {
    memcpy(p, s, n);
    p += n;
  };
  put("<span", 5);
  if (nc != 0) {
    put(" class=\"", 8);
    put(classes, nc);
    put("\"", 1);
  }
  if (ns != 0) {
    put(" style=\"", 8);
    put(style, ns);
    put("\"", 1);
  }
  put(">", 1);
  return static_cast<size_t>(p - out);
}

// What the HTML form keeps of an attribute string: its span's opener.
struct HtmlPen {
  static constexpr size_t kPadded = 16;  // as the string cache asks
  size_t size;                           // the string's
  size_t open_size;
  char open[kMaxOpen];

  void set(const char *s) {
    size = strlen(s);
    Rendition r;
    r.apply(s, size);
    open_size = html_opener(r, open);
  }
};

// The opener in force on a line, by value: a cache entry lasts only until
// the next look-up.
struct HtmlMark {
  size_t size = 0;  // 0: no span open
  char open[kMaxOpen];

  bool same(const char *o, size_t n) const {
    return n == size && memcmp(open, o, n) == 0;
  }
};

// Writes the HTML form's lines, each row given as a Row, for one call: the
// lines form's LineWriter's interface, so that one driver draws both.
class HtmlWriter {
 public:
  static constexpr size_t kDenseCells = 512;

  HtmlWriter(Output &out, int64_t w, bool colour, PenIds &ids)
      : out_(out), w_(w), colour_(colour), ids_(ids) {
    memset(canon_, 0, sizeof canon_);
    memset(look_, 0, sizeof look_);
    memset(look_size_, 0, sizeof look_size_);
    memcpy(look_[kRedLook], kHtmlRed, literal_size(kHtmlRed));
    look_size_[kRedLook] = literal_size(kHtmlRed);
    looks_ = kRedLook + 1;
  }

  void put_squeezed() { out_.put(kSqueezed); }

  bool takes_table() const { return false; }
  void put_table_rows(const unsigned char *, size_t, const uint8_t *, uint64_t) {}

  // Whether put_dense_rows() takes rows of this width: a multiple of 8,
  // as the driver compares them, whose line fits the output buffer
  // whatever its looks.
  bool takes_dense() const { return colour_ && w_ % 8 == 0 && takes_looks(); }

  // `rows` full rows from `bytes` on (rows * width at most kDenseCells),
  // the first showing `shown`, in string `text` at their first byte and
  // then in runs[0, nruns), whose offsets minus `base` are cells of these
  // rows. The runs' strings are told apart by the call's ids, each id's
  // look made once: a row is written in one pass, a cell in a string
  // other than the cell before's closing and opening a span only where
  // the two look different. False, with nothing written, past the ids.
  bool put_dense_rows(const unsigned char *bytes, size_t rows, const char *text,
                      const scribyte_run *runs, size_t nruns, size_t base,
                      uint64_t shown) {
    const size_t w = static_cast<size_t>(w_);
    uint8_t cell[kDenseCells];
    memset(cell, 0, rows * w);
    PenIds::Finder find(ids_);
    unsigned in_force = look_of(find, text);
    if (in_force == kNoLook) return false;
    for (size_t i = 0; i < nruns; ++i) {
      const unsigned look = look_of(find, runs[i].attr);
      if (look == kNoLook) return false;  // nothing written yet
      cell[runs[i].offset - base] = static_cast<uint8_t>(look | kStarts);
    }
    for (size_t r = 0; r < rows; ++r, bytes += w, shown += w) {
      const uint8_t *row = cell + r * w;
      put_look_line(bytes, row, in_force, shown);
      for (size_t k = w; k-- > 0;) {
        if (row[k] != 0) {
          in_force = row[k] & ~kStarts;
          break;
        }
      }
    }
    return true;
  }

  void put_rows(const unsigned char *bytes, int64_t rows, const char *text,
                uint64_t shown) {
    unsigned look = kNoLook;
    if (colour_ && takes_looks()) {
      PenIds::Finder find(ids_);
      look = look_of(find, text);
    }
    for (int64_t r = 0; r < rows; ++r, bytes += w_, shown += static_cast<uint64_t>(w_)) {
      if (look != kNoLook)
        put_look_line<true>(bytes, nullptr, look, shown);
      else
        put_row(Row{bytes, w_, text, nullptr, 0, 0}, shown);
    }
  }

  // Any row, full or short, in any strings.
  void put_row(const Row &row, uint64_t shown) {
    HtmlMark mark;
    char *p = out_.reserve(64 + kMaxOpen);
    p = enter_red(p, mark);
    memcpy(p, "0x", 2);
    p = put_hex(p + 2, shown, offset_digits(shown));
    *p++ = ':';
    p = leave(p, mark);
    *p++ = ' ';
    out_.commit(p);
    row.each_run([&](int64_t from, int64_t to, const char *text) {
      enter_string(mark, text);
      put_pairs(out_, row.bytes + from, to - from);
    });
    p = out_.reserve(16 + 2 * kMaxOpen);
    if (row.len < w_) {
      p = leave(p, mark);
      out_.commit(p);
      put_blanks(out_, 3 * (w_ - row.len) - 1);
      p = enter_red(out_.reserve(16 + 2 * kMaxOpen), mark);
      memcpy(p, " | ", 3);
      p += 3;
    } else {
      p = enter_red(p, mark);
      memcpy(p, "| ", 2);
      p += 2;
    }
    out_.commit(p);
    row.each_run([&](int64_t from, int64_t to, const char *text) {
      enter_string(mark, text);
      put_glyphs(row.bytes + from, to - from);
    });
    p = out_.reserve(16 + 2 * kMaxOpen);
    if (row.len < w_) {
      p = leave(p, mark);
      out_.commit(p);
      put_blanks(out_, w_ - row.len);
      p = out_.reserve(16 + 2 * kMaxOpen);
    }
    p = enter_red(p, mark);
    memcpy(p, " |", 2);
    p = leave(p + 2, mark);
    *p++ = '\n';
    out_.commit(p);
  }

 private:
  static constexpr size_t kMaxFastWidth = 64;
  bool takes_looks() const {
    return w_ <= static_cast<int64_t>(kMaxFastWidth) &&
           line_bound(static_cast<size_t>(w_)) <= Output::kCapacity;
  }
  // The most a line of put_look_line() takes: every cell may open a span,
  // in the pairs and in the characters.
  static constexpr size_t line_bound(size_t w) {
    return 96 + 2 * w * (kMaxOpen + 8) + 8 * w + 4 * (kMaxOpen + 8);
  }
  // Looks: 0 the reset one (no span), the red of the header and frame,
  // then those of the call's strings, each distinct look once; a string's
  // look by its id (PenIds, without kLong).
  static constexpr unsigned kRedLook = 1;
  static constexpr unsigned kLooks = PenIds::kIds + 2;
  static constexpr unsigned kNoLook = 0xFF;
  static constexpr uint8_t kStarts = 0x80;  // in a cell: a run starts here

  // The look of string s, made when its id is first met; kNoLook past the
  // ids.
  unsigned look_of(PenIds::Finder &find, const char *s) {
    const uint8_t id = find.id(s);
    if (id == 0 || id == PenIds::kUntracked) return kNoLook;
    const unsigned i = id & (PenIds::kIds - 1);
    if (canon_[i] != 0) return canon_[i] - 1u;
    HtmlPen pen;
    pen.set(s);
    unsigned look = 0;
    if (pen.open_size != 0) {
      for (look = kRedLook; look < looks_; ++look)
        if (look_size_[look] == pen.open_size && memcmp(look_[look], pen.open, pen.open_size) == 0)
          break;
      if (look == looks_) {
        memcpy(look_[look], pen.open, kMaxOpen);
        look_size_[look] = pen.open_size;
        ++looks_;
      }
    }
    canon_[i] = static_cast<uint8_t>(look + 1);
    return look;
  }

  // Goes from look `from` over to look `to` at p; returns the end.
  char *switch_look(char *p, unsigned from, unsigned to) const {
    if (from == to) return p;
    if (from != 0) {
      memcpy(p, kSpanClose, literal_size(kSpanClose));
      p += literal_size(kSpanClose);
    }
    // Nearly every opener takes 32 bytes at most.
    if (look_size_[to] <= 32)
      memcpy(p, look_[to], 32);
    else
      memcpy(p, look_[to], kMaxOpen);
    return p + look_size_[to];
  }

  // One full line: cell[k] is a look, with kStarts, where a run starts at
  // cell k (0 inside a run); `first` the look at its first byte. With
  // kOneLook, every cell is in look `first` (no cell[]).
  template <bool kOneLook = false>
  void put_look_line(const unsigned char *b, const uint8_t *cell, unsigned first,
                     uint64_t shown) {
    const size_t w = static_cast<size_t>(w_);
    char *p = out_.reserve(line_bound(w));
    memcpy(p, kHtmlRed, literal_size(kHtmlRed));
    p += literal_size(kHtmlRed);
    memcpy(p, "0x", 2);
    p = put_hex(p + 2, shown, offset_digits(shown));
    memcpy(p, ":</span> ", 9);
    p += 9;
    unsigned look = 0;
    for (int side = 0; side < 2; ++side) {
      unsigned at = first;
      if (kOneLook) {
        p = switch_look(p, look, at);
        look = at;
        if (side == 0) {
          for (size_t k = 0; k < w; ++k, p += 3) memcpy(p, kTables.hex[b[k]], 4);
        } else {
          for (size_t k = 0; k < w; ++k) {
            memcpy(p, kHtmlGlyphs.text[b[k]], 8);
            p += kHtmlGlyphs.size[b[k]];
          }
        }
      }
      for (size_t k = 0; k < (kOneLook ? 0 : w); ++k) {
        if (cell[k] != 0) at = cell[k] & ~kStarts;
        p = switch_look(p, look, at);
        look = at;
        if (side == 0) {
          memcpy(p, kTables.hex[b[k]], 4);
          p += 3;
        } else {
          memcpy(p, kHtmlGlyphs.text[b[k]], 8);
          p += kHtmlGlyphs.size[b[k]];
        }
      }
      p = switch_look(p, look, kRedLook);
      look = kRedLook;
      memcpy(p, side == 0 ? "| " : " |", 2);
      p += 2;
    }
    memcpy(p, "</span>\n", 8);
    out_.commit(p + 8);
  }

  // Ends the span open, if any.
  static char *leave(char *p, HtmlMark &mark) {
    if (mark.size == 0) return p;
    memcpy(p, kSpanClose, literal_size(kSpanClose));
    mark.size = 0;
    return p + literal_size(kSpanClose);
  }

  // Goes over to the span of opener o (n bytes, 0 for none); needs
  // kMaxOpen + 8 bytes.
  char *enter(char *p, HtmlMark &mark, const char *o, size_t n) const {
    if (!colour_ || mark.same(o, n)) return p;
    p = leave(p, mark);
    memcpy(p, o, n);
    memcpy(mark.open, o, n);
    mark.size = n;
    return p + n;
  }

  char *enter_red(char *p, HtmlMark &mark) const {
    return enter(p, mark, kHtmlRed, literal_size(kHtmlRed));
  }

  void enter_string(HtmlMark &mark, const char *text) {
    if (!colour_) return;
    const HtmlPen &pen = pens_.get(text);
    char *p = out_.reserve(kMaxOpen + 8);
    out_.commit(enter(p, mark, pen.open, pen.open_size));
  }

  // The characters of n bytes, escaped where HTML needs it.
  void put_glyphs(const unsigned char *b, int64_t n) {
    while (n > 0) {
      const int64_t cells = n < 512 ? n : 512;
      char *p = out_.reserve(static_cast<size_t>(cells) * 5 + 8);
      for (int64_t k = 0; k < cells; ++k) {
        memcpy(p, kHtmlGlyphs.text[b[k]], 8);
        p += kHtmlGlyphs.size[b[k]];
      }
      out_.commit(p);
      b += cells;
      n -= cells;
    }
  }

  Output &out_;
  const int64_t w_;
  const bool colour_;
  PenIds &ids_;
  StringCache<HtmlPen> pens_;
  uint8_t canon_[PenIds::kIds];  // by id: its look + 1, 0 not yet made
  unsigned looks_;
  uint8_t look_size_[kLooks];
  char look_[kLooks][kMaxOpen];
};

// What opens the block: the style sheet (but for the plain form) and <pre>.
inline void put_html_head(Output &out, bool colour) {
  if (colour) out.put(kHtmlStyle);
  out.put(kHtmlOpen);
}

inline void put_html_tail(Output &out) { out.put(kHtmlClose); }

// The most bytes one row's line takes beyond 8 per byte (its pairs and
// characters, a character as a reference at most 5): the header of up to
// 16 digits, the blanks, and three red spans, with `spans` spans more of
// openers of up to `open` bytes.
constexpr uint64_t html_row_bound(uint64_t spans, uint64_t open) {
  return 2 + 16 + 1 + 4 + 1 + 3 * (literal_size(kHtmlRed) + literal_size(kSpanClose)) +
         spans * (open + literal_size(kSpanClose));
}

// An attribute string's opener size, for the bound.
inline size_t html_open_size(const char *s) {
  HtmlPen pen;
  pen.set(s);
  return pen.open_size;
}

}  // namespace

#endif  // SCRIBYTE_HTML_HPP
