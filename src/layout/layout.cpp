// SPDX-License-Identifier: MIT
// The layout of one object: its fields, which of them each byte of one
// element shows, their colours, the legend.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <set>
#include <tuple>

#include "model.hpp"

namespace scribyte_engine {

// Field colours: the terminal's basic colours in normal and bold, which
// the Linux console shows as its eight dark and eight bright colours.
// Left out: red, the dump's own frame; black and bold black, which a dark
// background hides or shows as the padding's grey; plain white, the
// padding's grey when the terminal has no dim. Dim is kept for padding:
// the Linux console draws every dim colour in one grey. Plain blue comes
// last: on a dark background it is the hardest to read.
const char *const PALETTE[11] = {
    "\033[32m",   "\033[33m",   "\033[36m",   "\033[35m",
    "\033[1;32m", "\033[1;33m", "\033[1;36m", "\033[1;35m",
    "\033[1;34m", "\033[1;37m", "\033[34m",
};
const char *const PADDING = "\033[2;37m";  // dim grey
static const char RESET[] = "\033[0m";
// Stands for a byte that no field shows. In unit_ a run with this index is padding, so test for it
// before indexing fields.
static const size_t NONE = std::numeric_limits<size_t>::max();
// One element's bytes are painted in memory, four bytes for each.
static const uint64_t MAX_UNIT = uint64_t(256) << 20;

using Repeats = std::vector<std::pair<uint64_t, uint64_t>>;

// A base's path ends in "::" and takes the next name without a dot. "Base::" and "x" give
// "Base::x", while "a" and "x" give "a.x".
static std::string join(const std::string &path, const std::string &name) {
  if (path.empty() || (path.size() >= 2 && path.compare(path.size() - 2, 2, "::") == 0))
    return path + name;
  return path + "." + name;
}

// Peels off array levels and appends their counts, outermost first: T[2][3] returns T with 2, 3
// added to counts. An array whose element is null is returned as it is, so the result can still be
// an Array.
static const Type *innermost(const Type *type, std::vector<uint64_t> *counts) {
  while (type->kind == Kind::Array && type->element) {
    counts->push_back(type->count);
    type = type->element;
  }
  return type;
}

static bool holds_compound(const Type *type) {
  std::vector<uint64_t> counts;
  Kind kind = innermost(type, &counts)->kind;
  return kind == Kind::Struct || kind == Kind::Union;
}

// Depths 0 to 5 give i to n. Deeper levels get a number, as in i6, so that no two depths share an
// index name.
static std::string letter(size_t depth) {
  static const char INDEXES[] = "ijklmn";
  if (depth < 6) return std::string(1, INDEXES[depth]);
  return "i" + std::to_string(depth);
}

// Names count levels starting at depth: indexes(1, 2) is "[j][k]".
static std::string indexes(size_t depth, size_t count) {
  std::string text;
  for (size_t d = 0; d < count; ++d) text += "[" + letter(depth + d) + "]";
  return text;
}

// No counts give 1 and a zero count gives 0. The test divides instead of multiplying, so it sees
// an overflow before it happens, and it skips zero, which cannot be a divisor.
static uint64_t product(const std::vector<uint64_t> &counts) {
  uint64_t total = 1;
  for (uint64_t c : counts) {
    if (c && total > std::numeric_limits<uint64_t>::max() / c)
      throw Failure("an array of more elements than 64 bits count");
    total *= c;
  }
  return total;
}

// Arrays are peeled down to one struct or union, and that element is the unit laid out. The order
// matters: walk fills fields, paint needs them and unit_size, and colour needs the conflicts_ and
// unit_ that paint leaves behind.
Layout::Layout(const Type *type, std::string name, std::shared_ptr<TypeSet> keep)
    : keep_(std::move(keep)), name_(std::move(name)) {
  std::vector<uint64_t> counts;
  const Type *unit = innermost(type, &counts);
  if (unit->kind == Kind::Struct || unit->kind == Kind::Union) {
    unit_type_ = unit;
    count = product(counts);
    std::string prefix = indexes(0, counts.size());
    if (!counts.empty())
      groups.push_back({prefix, type->name, 0, count, unit->size, 0});
    // Set before walk, so that arrays inside the element go on with the next letter: under a
    // top-level [i] they start at [j].
    depth_ = counts.size();
    top_array_ = !counts.empty();
    walk(unit, prefix, 0, {});
  } else {
    // Anything else, an array of scalars included, is a single field and a single unit. With
    // 4-byte elements, int[4] has count 1 and unit_size 16, not four units of 4.
    unit_type_ = type;
    count = 1;
    if (type->size > 0) add_field(name_, type->name, 0, type->size, -1, 0, {}, type);
  }
  // An array of no elements has no unit to show, so paint gets zero bytes and makes no runs.
  unit_size = count ? unit_type_->size : 0;
  // Checked before paint allocates its map of the element, which at this limit takes 1 GiB.
  if (unit_size > MAX_UNIT)
    throw Failure("one element of " + unit_type_->name + " has " +
                  std::to_string(unit_size) + " bytes, more than the 256 MiB laid out at once");
  paint();
  colour();
}

// The index is the field's position in fields, and conflicts_, unit_ and the painted map all refer
// to fields by it. Reordering or erasing entries would break them. elements is the product of the
// repeat counts: repeats (2, 24), (3, 8) give 6.
void Layout::add_field(const std::string &name, const std::string &type_name,
                       uint64_t offset, uint64_t size, int bitpos, unsigned bitsize,
                       const Repeats &repeats, const Type *type) {
  Field f;
  f.index = fields.size();
  f.name = name;
  f.type_name = type_name;
  f.offset = offset;
  f.size = size;
  f.bitpos = bitpos;
  f.bitsize = bitsize;
  f.repeats = repeats;
  f.type = type;
  for (auto &r : repeats) f.elements *= r.first;
  fields.push_back(std::move(f));
}

// Goes down to the parts that have a value of their own and adds a field for each. offset is that
// of the first element, and repeats tells where the others lie, so an array of structs adds its
// members once, however long it is. An array of scalars stays one field.
void Layout::walk(const Type *type, const std::string &path, uint64_t offset,
                  const Repeats &repeats) {
  if (type->kind == Kind::Struct || type->kind == Kind::Union) {
    for (const Member &m : type->members) member(m, path, offset, repeats);
  } else if (type->kind == Kind::Array && type->size == 0) {
    // A flexible or zero-length array: nothing of its own in the object,
    // but a name at its offset.
    add_field(path, type->name, offset, 0, -1, 0, repeats, type);
  } else if (type->kind == Kind::Array && holds_compound(type)) {
    std::vector<uint64_t> counts;
    const Type *element = innermost(type, &counts);
    std::string letters = indexes(depth_, counts.size());
    size_t depth = depth_;
    depth_ += counts.size();
    Repeats strides;
    uint64_t stride = element->size;
    // Goes from the innermost level out, as a level's stride is the size of all that lies inside
    // it. For T[2][3] with a T of 8 bytes the strides come out as (3, 8), (2, 24).
    for (auto c = counts.rbegin(); c != counts.rend(); ++c) {
      strides.emplace_back(*c, stride);
      stride *= *c;
    }
    uint64_t total = product(counts);
    // Takes the depth from before this array's own levels, which lets the legend put an outer
    // group above an inner one at the same offset.
    groups.push_back({path + letters, type->name, offset, total, element->size, depth});
    if (total) {
      Repeats inner = repeats;
      // Turned round to put the outer level first, after the levels that enclose this array: (2,
      // 24), (3, 8) in the example above.
      inner.insert(inner.end(), strides.rbegin(), strides.rend());
      walk(element, path + letters, offset, inner);
    }
    // Given back, so that the next array beside this one uses the same letters again.
    depth_ = depth;
  } else if (type->size > 0) {
    add_field(path, type->name, offset, type->size, -1, 0, repeats, type);
  }
}

void Layout::member(const Member &m, const std::string &path, uint64_t offset,
                    const Repeats &repeats) {
  uint64_t at = offset + m.offset;
  if (m.base) {
    if (m.virtual_base) {
      // One object of a virtual base, whichever path reaches it.
      auto key = std::make_pair(repeats, m.type->name);
      auto found = virtual_.find(key);
      if (found != virtual_.end()) {
        if (found->second != at)
          throw Failure("the virtual base " + m.type->name + " is at offsets " +
                        std::to_string(found->second) + " and " + std::to_string(at) +
                        ": is the object constructed?");
        // The base's fields were added when it was first met. Walking it again would list them
        // twice, one set drawn over the other.
        return;
      }
      virtual_[key] = at;
    }
    walk(m.type, join(path, m.type->name + "::"), at, repeats);
  } else if (m.bitsize) {
    // Narrows the bit-field to the bytes it touches. With bitpos 13 and bitsize 6, first is 1 and
    // last is 18 / 8 = 2, so the field starts one byte further on, has 2 bytes and begins at bit 5
    // of the first.
    uint64_t first = m.bitpos / 8;
    uint64_t last = (uint64_t(m.bitpos) + m.bitsize - 1) / 8;
    add_field(join(path, m.name.empty() ? "<anonymous>" : m.name),
              m.type->name + " : " + std::to_string(m.bitsize), at + first,
              last - first + 1, int(m.bitpos % 8), m.bitsize, repeats, m.type);
  } else if (m.name.empty() && (m.type->kind == Kind::Struct || m.type->kind == Kind::Union)) {
    // An anonymous struct or union: its members are named as the
    // enclosing object's own, as in C.
    walk(m.type, path, at, repeats);
  } else {
    walk(m.type, join(path, m.name.empty() ? "<anonymous>" : m.name), at, repeats);
  }
}

// Calls fn with the offset of each copy of the field, one recursion level for each entry of
// repeats. Offset 4 with repeats (2, 24), (3, 8) gives 4, 12, 20, 28, 36, 44. Without repeats fn
// is called once, with start.
template <class F>
static void each_offset(const Field &f, size_t level, uint64_t start, F &&fn) {
  if (level == f.repeats.size()) {
    fn(start);
    return;
  }
  for (uint64_t k = 0; k < f.repeats[level].first; ++k)
    each_offset(f, level + 1, start + k * f.repeats[level].second, fn);
}

// Decides which field each byte shows by painting them one over another. It leaves three results:
// conflicts_, the pairs that should differ in colour; unit_, the runs of one element; and kept,
// the bytes each field still shows.
void Layout::paint() {
  uint64_t size = unit_size;
  // Each byte: the index + 1 of the field it shows, 0 for none.
  std::vector<uint32_t> shown(size, 0);
  std::map<uint64_t, std::vector<uint32_t>> below;  // fields drawn over there
  conflicts_.assign(fields.size(), {});
  std::vector<const Field *> order;
  for (const Field &f : fields) order.push_back(&f);
  // Large fields are painted first, so that small ones stay visible on top of them. Among equal
  // sizes the earliest field is painted last and wins: of two 4-bit fields in one byte, the first
  // shows and the second is drawn over. Indexes differ, so the order is fully determined.
  std::sort(order.begin(), order.end(), [](const Field *a, const Field *b) {
    if (a->size != b->size) return a->size > b->size;
    return a->index > b->index;
  });
  for (const Field *f : order) {
    uint32_t id = uint32_t(f->index + 1);
    each_offset(*f, 0, f->offset, [&](uint64_t start) {
      // Cut at the end of the element, since a field that reaches past it would write outside
      // shown. A start beyond the end paints nothing.
      uint64_t first = start, end = std::min(start + f->size, size);
      for (uint64_t at = first; at < end; ++at) {
        if (shown[at]) below[at].push_back(shown[at]);
        shown[at] = id;
      }
    });
  }
  // Pairs are kept with the smaller index first, so a pair met at many bytes enters conflicts_
  // once. colour counts neighbours from these lists, and doubles would distort its choice.
  std::set<std::pair<size_t, size_t>> pairs;
  auto conflict = [&](size_t a, size_t b) {
    if (a == b) return;
    if (pairs.insert({std::min(a, b), std::max(a, b)}).second) {
      conflicts_[a].push_back(b);
      conflicts_[b].push_back(a);
    }
  };
  const std::vector<uint32_t> *previous = nullptr;
  uint32_t previous_top = 0;
  for (auto &[at, under] : below) {
    // A byte with the same fields as the one before would only repeat the same pairs. Skipping it
    // spares the pairwise loops over long overlaps.
    if (previous && *previous == under && previous_top == shown[at]) continue;
    previous = &under;
    previous_top = shown[at];
    // Fields hidden at this byte count too, not just the top one: the legend shows their colours
    // as well, and overlapping fields should be told apart there.
    std::vector<uint32_t> everyone = under;
    everyone.push_back(shown[at]);
    for (size_t i = 0; i < everyone.size(); ++i)
      for (size_t j = i + 1; j < everyone.size(); ++j)
        conflict(everyone[i] - 1, everyone[j] - 1);
  }
  unit_.clear();
  for (uint64_t at = 0; at < size;) {
    uint64_t end = at;
    while (end < size && shown[end] == shown[at]) ++end;
    // Turns painted ids back into field indexes. Bytes painted 1 1 1 1 0 0 2 2 become (0, 4),
    // (NONE, 2), (1, 2). The lengths add up to unit_size, which lets colour and holes recover
    // offsets by summing them.
    unit_.emplace_back(shown[at] ? shown[at] - 1 : NONE, end - at);
    at = end;
  }
  // Fields that touch must differ in colour. Those with padding between them may share one, as the
  // padding already separates them.
  for (size_t r = 1; r < unit_.size(); ++r)
    if (unit_[r - 1].first != NONE && unit_[r].first != NONE)
      conflict(unit_[r - 1].first, unit_[r].first);
  if (count > 1 && size && shown[0] && shown[size - 1] && shown[0] != shown[size - 1])
    conflict(shown[0] - 1, shown[size - 1] - 1);  // one element to the next
  // Adds up the bytes shown over all repeats of a field, which is why legend compares kept with
  // size times elements.
  for (auto &[index, length] : unit_)
    if (index != NONE) fields[index].kept += length;
}

// Colours fields greedily in index order, looking at the conflicting fields that already have a
// colour. Colours are compared as pointers into PALETTE, not as text. On equal use the earlier
// entry wins, so the order of PALETTE is the order of preference.
void Layout::colour() {
  std::map<const char *, uint64_t> used;
  for (Field &f : fields) {
    if (f.size == 0) continue;  // no bytes to colour
    std::vector<const char *> taken;
    for (size_t i : conflicts_[f.index])
      if (fields[i].colour) taken.push_back(fields[i].colour);
    const char *best = nullptr;
    for (const char *c : PALETTE) {  // the free one used least so far
      if (std::find(taken.begin(), taken.end(), c) != taken.end()) continue;
      if (!best || used[c] < used[best]) best = c;
    }
    // Reached when all 11 colours are taken by neighbours. The colour the fewest of them have is
    // chosen, then the one used least overall.
    if (!best) {  // more neighbours than colours: the least shared one
      for (const char *c : PALETTE) {
        auto shared = std::count(taken.begin(), taken.end(), c);
        auto best_shared = best ? std::count(taken.begin(), taken.end(), best) : 0;
        if (!best || shared < best_shared || (shared == best_shared && used[c] < used[best]))
          best = c;
      }
    }
    f.colour = best;
    used[best] += 1;
  }
  runs_.clear();
  uint64_t at = 0;
  for (auto &[index, length] : unit_) {
    const char *attr = index != NONE ? fields[index].colour : PADDING;
    // A run holds just its start and lasts until the next one, or to the end of the element.
    // Neighbouring runs of the same colour are merged into one.
    if (runs_.empty() || runs_.back().attr != attr) runs_.push_back({at, attr});
    at += length;
  }
}

std::vector<std::pair<uint64_t, uint64_t>> Layout::holes() const {
  std::vector<std::pair<uint64_t, uint64_t>> later, found;
  // Covers the elements after the first in each group, so that padding repeated in an array is
  // reported once. A group at offset 8 with 3 elements of 16 bytes hides holes that start in 24 to
  // 55; one at 20 is still listed.
  for (const Group &g : groups)
    if (g.count > 1) later.emplace_back(g.offset + g.stride, g.offset + g.count * g.stride);
  uint64_t at = 0;
  for (auto &[index, length] : unit_) {
    if (index == NONE) {
      bool inside = false;
      for (auto &[lo, hi] : later) inside = inside || (lo <= at && at < hi);
      if (!inside) found.emplace_back(at, length);
    }
    at += length;
  }
  return found;
}

// Columns are counted in characters, as a terminal shows UTF-8.
static size_t width_of(const std::string &text) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter is
  // one column.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

static std::string left(const std::string &text, size_t width) {
  size_t w = width_of(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

static std::string right(const std::string &text, size_t width) {
  size_t w = width_of(text);
  return w >= width ? text : std::string(width - w, ' ') + text;
}

// Blanks at the end go in either case, those at the start only if leading is set. Text of nothing
// but blanks becomes "".
static std::string strip(const std::string &text, bool leading) {
  const char *blanks = " \t\n\r\f\v";
  size_t end = text.find_last_not_of(blanks);
  if (end == std::string::npos) return "";
  size_t start = leading ? text.find_first_not_of(blanks) : 0;
  return text.substr(start, end + 1 - start);
}

static std::string plural(uint64_t n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string Layout::legend(bool with_colour) const {
  struct Row {
    // Sorts by offset, then groups before fields and padding, then by depth or index. Padding uses
    // -1 and so comes before a field at the same offset, such as a zero-length array.
    std::tuple<uint64_t, int, int64_t> key;
    const char *attr;
    std::string name, type, offset, size, note, below;
  };
  std::vector<Row> rows;
  for (const Group &g : groups)
    rows.push_back({{g.offset, 0, int64_t(g.depth)}, nullptr, g.name, g.type_name,
                    std::to_string(g.offset), std::to_string(g.count * g.stride),
                    plural(g.count, "element") + " of " + plural(g.stride, "byte"), ""});
  for (const Field &f : fields) {
    std::string offset = std::to_string(f.offset);
    if (f.bitpos >= 0) offset += ":" + std::to_string(f.bitpos);
    std::string size = f.bitsize ? plural(f.bitsize, "bit") : std::to_string(f.size);
    uint64_t every = f.size * f.elements;
    std::string note = f.size == 0 ? "" : !f.kept ? "(drawn over)"
                                     : f.kept < every ? "(partly drawn over)" : "";
    note = strip(note + " " + f.note, true);
    rows.push_back({{f.offset, 1, int64_t(f.index)}, f.colour, f.name, f.type_name,
                    offset, size, note, f.below});
  }
  for (auto &[start, length] : holes()) {
    std::string more, below;
    // Notes are looked up by the offset at which the hole starts, so a key that matches no start
    // is silently ignored.
    auto found = hole_notes.find(start);
    if (found != hole_notes.end()) std::tie(more, below) = found->second;
    rows.push_back({{start, 1, -1}, PADDING, "(padding)", "", std::to_string(start),
                    std::to_string(length), more, below});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row &a, const Row &b) { return a.key < b.key; });
  size_t name_width = 5, type_width = 4;
  for (const Row &r : rows) {
    name_width = std::max(name_width, width_of(r.name));
    type_width = std::max(type_width, width_of(r.type));
  }
  std::string text = "   " + left("field", name_width) + "  " + left("type", type_width) +
                     "  " + right("offset", 6) + "  " + right("size", 7) + "\n";
  for (const Row &r : rows) {
    // Reverse video turns the two blanks into a block of the field's colour. Rows without a colour
    // get two plain blanks, which keeps the columns aligned.
    std::string sample = r.attr && with_colour
                             ? std::string(r.attr) + "\033[7m  " + RESET : std::string("  ");
    text += strip(sample + " " + left(r.name, name_width) + "  " + left(r.type, type_width) +
                      "  " + right(r.offset, 6) + "  " + right(r.size, 7) + "  " + r.note,
                  false);
    text += "\n";
    if (!r.below.empty()) {
      size_t at = 0;
      // The end itself is included, so a text that ends in a newline gives one more, blank line.
      // The loop still stops, as at then moves past the size.
      while (at <= r.below.size()) {
        size_t end = r.below.find('\n', at);
        if (end == std::string::npos) end = r.below.size();
        text += "     " + r.below.substr(at, end - at) + "\n";
        at = end + 1;
      }
    }
  }
  return text;
}

// Writes the values into the fields' notes, so call it before legend. data must hold size bytes.
// Fields drawn over get their value too, which shows every reading of a union.
void Layout::values(const unsigned char *data, size_t size) {
  if (top_array_)
    throw Failure("values are shown for a single object, not an array of structs");
  if (size != unit_size)
    throw Failure("the object has " + std::to_string(unit_size) + " bytes, not " +
                  std::to_string(size));
  for (Field &f : fields) {
    // A field inside an array of structs has several values and no single one to show. The bounds
    // test keeps value_text from reading past data.
    if (f.elements != 1 || f.size == 0 || f.offset + f.size > size) continue;
    std::string text = value_text(f.type, data + f.offset, f.size, keep_ && keep_->big_endian,
                                  f.bitpos, f.bitsize);
    f.note = text.empty() ? "" : "= " + text;
  }
}

// A count of 0 means no brackets and the largest 64-bit number means empty ones: "int" gives 0,
// "int[]" the maximum, "int [ 3 ]" gives ("int", 3).
std::pair<std::string, uint64_t> split_count(const std::string &text) {
  std::string words;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\n';
    if (blank) {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += c;
    }
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  if (words.empty() || words.back() != ']') return {words, 0};
  // Takes the last bracket, so "int[2][3]" gives ("int[2]", 3). With nothing before the bracket
  // there is no type name, and the text is returned unsplit.
  size_t open = words.rfind('[');
  if (open == std::string::npos || open == 0) return {words, 0};
  std::string inside = words.substr(open + 1, words.size() - open - 2);
  std::string name = words.substr(0, open);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!inside.empty() && inside.front() == ' ') inside.erase(0, 1);
  while (!inside.empty() && inside.back() == ' ') inside.pop_back();
  if (inside.empty()) return {name, std::numeric_limits<uint64_t>::max()};
  char *end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would look
  // like a bad count.
  errno = 0;
  unsigned long long n = std::strtoull(inside.c_str(), &end, 0);
  // Base 0 also reads 0x10 as 16 and 010 as 8. The minus sign needs its own test, because strtoull
  // accepts "-1" and wraps it to the largest value.
  if (*end || errno || inside[0] == '-')
    throw Failure("TYPE " + words + ": the count " + inside + " is not a whole number");
  if (n < 1) throw Failure("TYPE " + words + ": the count must be 1 or more");
  // This value already stands for empty brackets and cannot also be a count.
  if (n == std::numeric_limits<uint64_t>::max())
    throw Failure("TYPE " + words + ": the count is too large");
  return {name, n};
}

}  // namespace scribyte_engine
