// SPDX-License-Identifier: MIT
// The C functions of libscribyte-layout.so.1: no exception leaves them.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "model.hpp"
#include "scribyte_layout.h"

using namespace scribyte_engine;

// The opaque handle of the C side. It shares ownership of the TypeSet inside `named`, and
// scribyte_layout_new takes its own share, so a layout stays valid after scribyte_type_free.
struct scribyte_type {
  NamedType named;
};

struct scribyte_layout {
  std::unique_ptr<Layout> layout;
  std::shared_ptr<TypeSet> keep;  // the types the layout points at
};

namespace {

// Truncates the message to fit and terminates it: with size 8, "out of memory" becomes "out of "
// and the NUL. A null or zero-sized buffer drops the message, so callers may pass neither.
void say(char *error, size_t size, const char *text) {
  if (!error || !size) return;
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(error, text, n);
  error[n] = '\0';
}

// Runs `work` and turns a caught exception into a message plus a value-initialized result, nullptr
// for the handle makers and 0 for an int. A lambda run through it must therefore use some other
// value for success, as scribyte_layout_values does with 1.
template <class F>
auto guarded(char *error, size_t size, F &&work) -> decltype(work()) {
  try {
    return work();
  } catch (const Failure &failure) {
    say(error, size, failure.what());
  } catch (const std::bad_alloc &) {
    // This handler has to come before the one for std::exception, the base class of
    // std::bad_alloc. The literal needs no memory of its own.
    say(error, size, "out of memory");
  } catch (const std::exception &other) {
    say(error, size, other.what());
  }
  return {};
}

std::vector<std::string> strings(const char *const *list, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) {
    // With n at 0 the loop never runs, so a null list is accepted then; with n above 0 it fails on
    // the first pass.
    if (!list || !list[i]) throw Failure("a NULL string among the header options");
    out.emplace_back(list[i]);
  }
  return out;
}

}  // namespace

extern "C" {

scribyte_type *scribyte_type_from_dwarf(const char *path, const char *type, char *error,
                                        size_t error_size) {
  return guarded(error, error_size, [&]() -> scribyte_type * {
    if (!path || !type) throw Failure("no file or no type named");
    // The caller owns the result and gives it back through scribyte_type_free.
    return new scribyte_type{from_dwarf(path, type)};
  });
}

scribyte_type *scribyte_type_from_header(const char *header, const char *type,
                                         const struct scribyte_header_options *o, char *error,
                                         size_t error_size) {
  return guarded(error, error_size, [&]() -> scribyte_type * {
    if (!header || !type) throw Failure("no header or no type named");
    // Zeroed options stand in for a null `o`: both counts are 0, the strings are null and the
    // language is 0, so the checks and defaults below serve both cases.
    struct scribyte_header_options none = {};
    if (!o) o = &none;
    if (o->language < 0 || o->language > 2) throw Failure("no such language");
    return new scribyte_type{from_header(header, type, strings(o->include_dirs, o->n_include_dirs),
                                         strings(o->defines, o->n_defines),
                                         o->standard ? o->standard : "", o->language,
                                         o->compiler ? o->compiler : "")};
  });
}

// Works in three passes: make an empty Type for each record, fill them in from the records, then
// refuse a root that contains itself. A bad record throws, which frees the half-built set through
// its shared_ptr.
scribyte_type *scribyte_type_from_records(const struct scribyte_type_record *types, size_t ntypes,
                                          const struct scribyte_member_record *members,
                                          size_t nmembers, size_t root, char *error,
                                          size_t error_size) {
  return guarded(error, error_size, [&]() -> scribyte_type * {
    // This also refuses an empty list, since any root is >= 0 when ntypes is 0.
    if (!types || root >= ntypes) throw Failure("the root is not one of the type records");
    auto set = std::make_shared<TypeSet>();
    std::vector<Type *> made;
    // The types exist before the first is filled in, so a record may name a later one as its
    // element or member type. The code relies on the pointers from add() staying valid while more
    // types are added.
    for (size_t i = 0; i < ntypes; ++i) made.push_back(set->add());
    for (size_t i = 0; i < ntypes; ++i) {
      const scribyte_type_record &r = types[i];
      Type *t = made[i];
      std::string where = "type record " + std::to_string(i);
      t->name = r.name ? r.name : "";
      // The size is taken as the record gives it, for arrays too; it is not worked out from count
      // and element.
      t->size = r.size;
      switch (r.kind) {
        case SCRIBYTE_SCALAR: t->kind = Kind::Scalar; break;
        case SCRIBYTE_STRUCT: t->kind = Kind::Struct; break;
        case SCRIBYTE_UNION: t->kind = Kind::Union; break;
        case SCRIBYTE_ARRAY: t->kind = Kind::Array; break;
        default: throw Failure(where + ": no such kind " + std::to_string(r.kind));
      }
      if (r.encoding < SCRIBYTE_ENCODING_NONE || r.encoding > SCRIBYTE_ENCODING_POINTER)
        throw Failure(where + ": no such encoding " + std::to_string(r.encoding));
      // A plain cast, so the values of Encoding must stay in step with the SCRIBYTE_ENCODING_
      // constants checked above.
      t->encoding = Encoding(r.encoding);
      if (t->kind == Kind::Array) {
        if (r.element >= ntypes) throw Failure(where + ": its element is not a type record");
        t->element = made[r.element];
        t->count = r.count;
      }
      if (t->kind == Kind::Struct || t->kind == Kind::Union) {
        // Written as a subtraction so that a huge start or count cannot wrap round: with 10 member
        // records, a start of 8 and 3 members fails because 3 > 10 - 8. A record without members
        // may hold any start, as the loop below then does nothing.
        if (r.nmembers && (!members || r.members > nmembers || r.nmembers > nmembers - r.members))
          throw Failure(where + ": its members are not member records");
        for (size_t m = r.members; m < r.members + r.nmembers; ++m) {
          const scribyte_member_record &mr = members[m];
          if (mr.type >= ntypes)
            throw Failure("member record " + std::to_string(m) + ": its type is not a type record");
          Member member;
          member.name = mr.name ? mr.name : "";
          member.type = made[mr.type];
          member.offset = mr.offset;
          member.bitpos = mr.bitpos;
          member.bitsize = mr.bitsize;
          member.base = mr.flags & SCRIBYTE_MEMBER_BASE;
          // The virtual flag counts only together with the base flag.
          member.virtual_base = member.base && (mr.flags & SCRIBYTE_MEMBER_VIRTUAL);
          // The bit position is checked only for bit-fields; an offset plus a position of 0 to 7
          // reaches any bit without a second spelling for it.
          if (member.bitsize && member.bitpos > 7)
            throw Failure("member record " + std::to_string(m) +
                          ": a bit-field's first bit is 0 to 7 of the byte at its offset");
          t->members.push_back(member);
        }
      }
    }
    // A type that holds itself would be laid out forever.
    std::vector<int> state(ntypes, 0);
    std::vector<std::pair<size_t, size_t>> stack{{root, 0}};
    // Turns a Type pointer back into its record number by a linear search of `made`. The pointers
    // followed below came from `made`, so the search finds them.
    auto index_of = [&](const Type *t) { return size_t(std::find(made.begin(), made.end(), t) - made.begin()); };
    // A depth-first walk over elements and members. State 0 is not yet seen, 1 is on the current
    // path and 2 is finished. If struct 0 has a member of array type 1 whose element is 0, the
    // walk goes 0, 1, 0, meets state 1 and throws. A pointer record is a scalar with no link to
    // its target, so linked lists pass.
    std::function<void(size_t)> visit = [&](size_t i) {
      // A type used in several places is walked once; meeting it again when finished is no cycle.
      if (state[i] == 2) return;
      if (state[i] == 1) throw Failure("type record " + std::to_string(i) + " holds itself");
      state[i] = 1;
      const Type *t = made[i];
      if (t->element) visit(index_of(t->element));
      for (auto &m : t->members) visit(index_of(m.type));
      state[i] = 2;
    };
    // Only what the root reaches is walked, which is what a layout of the root can follow.
    visit(root);
    NamedType named;
    named.set = set;
    named.type = made[root];
    return new scribyte_type{named};
  });
}

void scribyte_type_free(scribyte_type *type) { delete type; }

// The string belongs to the type: the pointer is good while the handle lives and is not the
// caller's to free.
const char *scribyte_type_name(const scribyte_type *type) {
  return type ? type->named.type->name.c_str() : nullptr;
}

uint64_t scribyte_type_size(const scribyte_type *type) {
  return type ? type->named.type->size : 0;
}

// The count that came with the type's text. scribyte_layout_new does not read it, so a caller who
// wants it applied passes it on.
uint64_t scribyte_type_count(const scribyte_type *type) { return type ? type->named.count : 0; }

// A count of 0 lays out the type itself; a count above 0 lays out an array of that many, even for
// 1.
scribyte_layout *scribyte_layout_new(const scribyte_type *type, uint64_t count, const char *name,
                                     char *error, size_t error_size) {
  return guarded(error, error_size, [&]() -> scribyte_layout * {
    if (!type) throw Failure("no type");
    if (count == SCRIBYTE_COUNT_ALL) throw Failure("the count is too large");
    const Type *top = type->named.type;
    auto keep = type->named.set;
    if (count) {
      // TYPE [count], in a set of its own that shares the element's.
      auto set = std::make_shared<TypeSet>();
      // The array's own set has to carry the byte order of the set its element came from.
      set->big_endian = keep->big_endian;
      Type *array = set->add();
      array->kind = Kind::Array;
      array->element = top;
      array->count = count;
      // Tests the product by division before it is made. An element of size 0 skips the test,
      // which would divide by zero, and gives an array of size 0.
      if (top->size && count > UINT64_MAX / top->size) throw Failure("the array is too large");
      array->size = count * top->size;
      std::string base = top->name;
      // "int" with 4 gives "int [4]", while "char *" gives "char *[4]" without the space.
      array->name = base + (base.empty() || base.back() == '*' ? "" : " ") + "[" +
                    std::to_string(count) + "]";
      // The array names its dimension before the element's own ones.
      size_t bracket = base.find('[');
      // For "int [3]" with a count of 2 the split at the bracket gives "int ", "[2]" and "[3]", so
      // "int [2][3]". The kind is tested because a bracket can stand in the name of a type that is
      // no array.
      if (bracket != std::string::npos && top->kind == Kind::Array)
        array->name = base.substr(0, bracket) + "[" + std::to_string(count) + "]" +
                      base.substr(bracket);
      // The array points at an element in the other set, so both sets must live equally long. The
      // holder owns the two, and `both` below points at the new set while sharing ownership of the
      // holder.
      auto holder = std::make_shared<std::pair<std::shared_ptr<TypeSet>, std::shared_ptr<TypeSet>>>(
          keep, set);
      std::shared_ptr<TypeSet> both(holder, set.get());
      auto made = new scribyte_layout{std::make_unique<Layout>(array, name ? name : "", both), both};
      return made;
    }
    return new scribyte_layout{std::make_unique<Layout>(top, name ? name : "", keep), keep};
  });
}

void scribyte_layout_free(scribyte_layout *layout) { delete layout; }

uint64_t scribyte_layout_unit_size(const scribyte_layout *l) { return l ? l->layout->unit_size : 0; }

uint64_t scribyte_layout_count(const scribyte_layout *l) { return l ? l->layout->count : 0; }

// Writes at most `capacity` runs but returns how many there are, so a call with capacity 0 asks
// for the size to allocate.
size_t scribyte_layout_unit_runs(const scribyte_layout *l, struct scribyte_run *runs,
                                 size_t capacity) {
  if (!l) return 0;
  auto &unit = l->layout->unit_runs();
  for (size_t i = 0; i < unit.size() && i < capacity; ++i) runs[i] = {size_t(unit[i].offset), unit[i].attr};
  return unit.size();
}

// Repeats the runs of one element over the bytes from `start`, with offsets counted from `start`.
// The return value is the number of runs the window needs, which may be more than `capacity`.
size_t scribyte_layout_window(const scribyte_layout *l, uint64_t start, uint64_t length,
                              struct scribyte_run *runs, size_t capacity) {
  if (!l) return 0;
  const Layout &layout = *l->layout;
  auto &unit = layout.unit_runs();
  uint64_t size = layout.unit_size;
  uint64_t total = size * layout.count;
  if (!size || unit.empty() || start >= total || !length) return 0;
  // Compares with what is left after `start`, because start + length could wrap round; the window
  // is cut at the end of the data.
  uint64_t end = length > total - start ? total : start + length;
  size_t n = 0;
  const char *last = nullptr;
  // Drops a run that continues the one before it, also across elements. Attributes are compared as
  // pointers, so two equal texts at different addresses stay two runs. Counting goes on after the
  // buffer is full.
  auto emit = [&](uint64_t at, const char *attr) {
    if (attr == last) return;
    if (n < capacity) runs[n] = {size_t(at - start), attr};
    ++n;
    last = attr;
  };
  uint64_t element = start / size;
  // The run in force at `start`.
  uint64_t within = start % size;
  size_t r = 0;
  while (r + 1 < unit.size() && unit[r + 1].offset <= within) ++r;
  emit(start, unit[r].attr);
  // With a size of 16, runs at 0, 4 and 8 and a start of 22, `element` is 1 and `within` is 6, so
  // run 1 was emitted at 0. The loop goes on with run 2 at byte 24, offset 2, then run 0 of
  // element 2 at byte 32, offset 10.
  for (++r;; r = 0, ++element) {
    for (; r < unit.size(); ++r) {
      uint64_t at = element * size + unit[r].offset;
      if (at >= end) return n;
      emit(at, unit[r].attr);
    }
    if ((element + 1) * size >= end) return n;
  }
}

// Either output array may be null when the caller wants only the other; the total is returned
// whatever the capacity.
size_t scribyte_layout_holes(const scribyte_layout *l, uint64_t *offsets, uint64_t *lengths,
                             size_t capacity) {
  if (!l) return 0;
  auto holes = l->layout->holes();
  for (size_t i = 0; i < holes.size() && i < capacity; ++i) {
    if (offsets) offsets[i] = holes[i].first;
    if (lengths) lengths[i] = holes[i].second;
  }
  return holes.size();
}

size_t scribyte_layout_field_count(const scribyte_layout *l) { return l ? l->layout->fields.size() : 0; }

// The strings in `out` point into the layout and die with it.
int scribyte_layout_field(const scribyte_layout *l, size_t index, struct scribyte_field *out) {
  if (!l || !out || index >= l->layout->fields.size()) return -1;
  const Field &f = l->layout->fields[index];
  *out = {f.name.c_str(), f.type_name.c_str(), f.offset, f.size, f.bitpos, f.bitsize,
          f.elements, f.kept, f.colour};
  return 0;
}

int scribyte_layout_note_field(scribyte_layout *l, size_t index, const char *end,
                               const char *below) {
  if (!l || index >= l->layout->fields.size()) return -1;
  try {
    Field &f = l->layout->fields[index];
    f.note = end ? end : "";
    f.below = below ? below : "";
    return 0;
  } catch (const std::exception &) {
    return -1;
  }
}

// `offset` must be the exact start of a hole, as scribyte_layout_holes gives it; an offset inside
// a hole returns -1.
int scribyte_layout_note_hole(scribyte_layout *l, uint64_t offset, const char *end,
                              const char *below) {
  if (!l) return -1;
  try {
    for (auto &hole : l->layout->holes()) {
      if (hole.first != offset) continue;
      // Two empty notes remove the entry rather than store an empty one.
      if ((!end || !*end) && (!below || !*below)) l->layout->hole_notes.erase(offset);
      else l->layout->hole_notes[offset] = {end ? end : "", below ? below : ""};
      return 0;
    }
  } catch (const std::exception &) {
  }
  return -1;
}

int scribyte_layout_values(scribyte_layout *l, const void *data, size_t size, char *error,
                           size_t error_size) {
  if (!l || (!data && size)) {
    say(error, error_size, "no layout or no data");
    return -1;
  }
  int done = guarded(error, error_size, [&]() -> int {
    l->layout->values(static_cast<const unsigned char *>(data), size);
    // Has to differ from the 0 that guarded returns after an exception.
    return 1;
  });
  return done ? 0 : -1;
}

// Returns the full length without the NUL, as snprintf does, so a result >= capacity means the
// text was cut: 10 characters into a capacity of 10 copy 9 and return 10. An exception gives an
// empty string and 0.
size_t scribyte_layout_legend(const scribyte_layout *l, unsigned flags, char *buffer,
                              size_t capacity) {
  if (!l) return 0;
  std::string text;
  try {
    text = l->layout->legend(flags & SCRIBYTE_LAYOUT_COLOUR);
  } catch (const std::exception &) {
    if (buffer && capacity) buffer[0] = '\0';
    return 0;
  }
  if (buffer && capacity) {
    size_t n = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

}  // extern "C"
