// SPDX-License-Identifier: MIT
// Attribute strings made of SGR sequences, read parameter by parameter:
// whether a string is one (the lines and the HTML forms take no other),
// and the rendition it gives a cell drawn from the reset rendition, as
// xterm shows it (the HTML form draws that).
//
// A sequence is ESC '[', parameters of decimal digits (an empty one counts
// as 0), each followed by ';' (the next parameter), ':' (a sub-parameter
// of this one follows) or the final 'm'.
#ifndef SCRIBYTE_SGR_HPP
#define SCRIBYTE_SGR_HPP

#include <stddef.h>
#include <stdint.h>

namespace {

struct SgrParam {
  uint32_t value;  // saturates at kMax
  char after;      // ';', ':' or 'm'
  static constexpr uint32_t kMax = 1000000;
};

// Reads a string sequence by sequence, parameter by parameter.
class SgrReader {
 public:
  SgrReader(const char *s, size_t n) : p_(s), end_(s + n) {}

  // Starts the next sequence; false at the string's end or where the
  // string is not SGR sequences (bad()).
  bool next_sequence() {
    if (in_sequence_) {
      SgrParam skip;
      while (next_param(skip)) {
      }
    }
    if (bad_ || p_ == end_) return false;
    if (end_ - p_ < 3 || p_[0] != '\033' || p_[1] != '[') return fail();
    p_ += 2;
    in_sequence_ = true;
    return true;
  }

  // The sequence's next parameter; false past its last one (or bad()).
  bool next_param(SgrParam &param) {
    if (!in_sequence_) return false;
    uint32_t v = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      v = v * 10 + static_cast<uint32_t>(*p_ - '0');
      if (v > SgrParam::kMax) v = SgrParam::kMax;
      ++p_;
    }
    if (p_ == end_ || (*p_ != ';' && *p_ != ':' && *p_ != 'm')) {
      in_sequence_ = false;
      return fail();
    }
    param.value = v;
    param.after = *p_++;
    if (param.after == 'm') in_sequence_ = false;
    return true;
  }

  bool bad() const { return bad_; }

 private:
  bool fail() {
    bad_ = true;
    return false;
  }

  const char *p_;
  const char *end_;
  bool in_sequence_ = false;
  bool bad_ = false;
};

// Whether s (n bytes) is made of SGR sequences only: ESC '[', parameters
// of digits, ';' and ':', 'm'; any number of them.
inline bool is_sgr_only(const char *s, size_t n) {
  SgrReader r(s, n);
  while (r.next_sequence()) {
  }
  return !r.bad();
}

// A colour as a terminal keeps it: its default, one of the 16 basic ones
// (SGR 30-37, 90-97 and their backgrounds: bold makes 0-7 bright, as
// xterm draws them), one of 256 (SGR 38;5;n; bold leaves it), or RGB.
struct SgrColour {
  enum Kind : uint8_t { kDefault, kBasic, kIndexed, kRgb };
  Kind kind;
  uint8_t index;
  uint8_t r, g, b;

  bool operator==(const SgrColour &o) const {
    return kind == o.kind && index == o.index && r == o.r && g == o.g && b == o.b;
  }
};

// The rendition of a cell: what xterm draws for SGR sequences applied
// from the reset rendition.
struct Rendition {
  enum : uint16_t {
    kBold = 1, kDim = 2, kItalic = 4, kBlink = 8, kReverse = 16,
    kHidden = 32, kStrike = 64
  };
  // Underline: none, single, double, curly, dotted, dashed (SGR 4, 21,
  // 4:0 to 4:5).
  uint16_t flags = 0;
  uint8_t underline = 0;
  SgrColour fg{SgrColour::kDefault, 0, 0, 0, 0};
  SgrColour bg{SgrColour::kDefault, 0, 0, 0, 0};

  // Applies the SGR sequences of s (n bytes; is_sgr_only()).
  void apply(const char *s, size_t n) {
    SgrReader r(s, n);
    while (r.next_sequence()) {
      SgrParam p;
      bool more = r.next_param(p);
      while (more) {
        const uint32_t code = p.value;
        if (code == 38 || code == 48 || code == 58) {
          SgrColour c{SgrColour::kDefault, 0, 0, 0, 0};
          bool set = false;
          more = p.after == ':' ? colon_colour(r, p, c, set) : semicolon_colour(r, p, c, set);
          if (set && code == 38) fg = c;
          if (set && code == 48) bg = c;
          // 58, the underline's colour, is read past and not drawn.
          continue;
        }
        if (code == 4 && p.after == ':') {
          // 4:0 no underline, 4:1 to 4:5 its styles.
          SgrParam style;
          if (!r.next_param(style)) break;
          underline = static_cast<uint8_t>(style.value <= 5 ? style.value : 1);
          p = style;
        } else {
          set_code(code);
        }
        // Sub-parameters that no code here takes are passed over.
        while (p.after == ':' && r.next_param(p)) {
        }
        more = p.after != 'm' && r.next_param(p);
      }
    }
  }

 private:
  void set_code(uint32_t code) {
    switch (code) {
      case 0: *this = Rendition(); break;
      case 1: flags |= kBold; break;
      case 2: flags |= kDim; break;
      case 3: flags |= kItalic; break;
      case 4: underline = 1; break;
      case 5: flags |= kBlink; break;
      case 7: flags |= kReverse; break;
      case 8: flags |= kHidden; break;
      case 9: flags |= kStrike; break;
      case 21: underline = 2; break;
      case 22: flags &= ~(kBold | kDim); break;
      case 23: flags &= ~kItalic; break;
      case 24: underline = 0; break;
      case 25: flags &= ~kBlink; break;
      case 27: flags &= ~kReverse; break;
      case 28: flags &= ~kHidden; break;
      case 29: flags &= ~kStrike; break;
      case 39: fg = SgrColour{SgrColour::kDefault, 0, 0, 0, 0}; break;
      case 49: bg = SgrColour{SgrColour::kDefault, 0, 0, 0, 0}; break;
      default:
        if (code >= 30 && code <= 37) fg = basic(code - 30);
        else if (code >= 40 && code <= 47) bg = basic(code - 40);
        else if (code >= 90 && code <= 97) fg = basic(code - 90 + 8);
        else if (code >= 100 && code <= 107) bg = basic(code - 100 + 8);
        break;  // anything else draws nothing
    }
  }

  static SgrColour basic(uint32_t i) {
    return SgrColour{SgrColour::kBasic, static_cast<uint8_t>(i), 0, 0, 0};
  }

  // 38;5;n or 38;2;r;g;b, p being the 38 (followed by ';'). Values out of
  // range leave the colour as it is; an unknown kind is passed over alone.
  // Returns whether parameters follow, the next one in p.
  static bool semicolon_colour(SgrReader &r, SgrParam &p, SgrColour &c, bool &set) {
    if (p.after != ';' || !r.next_param(p)) return false;
    const uint32_t kind = p.value;
    uint32_t v[3] = {0, 0, 0};
    const int need = kind == 5 ? 1 : kind == 2 ? 3 : 0;
    for (int k = 0; k < need; ++k) {
      if (p.after == 'm' || !r.next_param(p)) return false;
      v[k] = p.value;
    }
    set = make_colour(kind, v, c);
    while (p.after == ':' && r.next_param(p)) {
    }
    return p.after != 'm' && r.next_param(p);
  }

  // 38:5:n, 38:2:r:g:b or 38:2:id:r:g:b (the colour space's id, perhaps
  // empty, is passed over): all of them sub-parameters of the 38.
  static bool colon_colour(SgrReader &r, SgrParam &p, SgrColour &c, bool &set) {
    uint32_t v[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    while (p.after == ':' && r.next_param(p)) {
      if (count < 6) v[count] = p.value;
      ++count;
    }
    if (count >= 2 && v[0] == 5) set = make_colour(5, v + 1, c);
    else if (count == 4 && v[0] == 2) set = make_colour(2, v + 1, c);
    else if (count >= 5 && v[0] == 2) set = make_colour(2, v + 2, c);
    return p.after != 'm' && r.next_param(p);
  }

  static bool make_colour(uint32_t kind, const uint32_t *v, SgrColour &c) {
    if (kind == 5 && v[0] <= 255) {
      c = SgrColour{SgrColour::kIndexed, static_cast<uint8_t>(v[0]), 0, 0, 0};
      return true;
    }
    if (kind == 2 && v[0] <= 255 && v[1] <= 255 && v[2] <= 255) {
      c = SgrColour{SgrColour::kRgb, 0, static_cast<uint8_t>(v[0]),
                    static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
      return true;
    }
    return false;
  }
};

}  // namespace

#endif  // SCRIBYTE_SGR_HPP
