// SPDX-License-Identifier: MIT
// Types as the layout sees them, whichever source they came from, and
// the layout of one object: its fields, the colour of each byte of one
// element, the legend.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace scribyte_engine {

// A refusal, with the one line to show the user.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Kind { Scalar, Struct, Union, Array };

enum class Encoding {
  None, Signed, Unsigned, SignedChar, UnsignedChar, Bool, Float, Pointer, Enum
};

struct Type;

struct Member {
  std::string name;  // "" for an anonymous member
  const Type *type = nullptr;
  uint64_t offset = 0;
  unsigned bitpos = 0;
  unsigned bitsize = 0;
  bool base = false;
  bool virtual_base = false;
};

struct Type {
  Kind kind = Kind::Scalar;
  std::string name;
  uint64_t size = 0;
  std::vector<Member> members;
  const Type *element = nullptr;
  uint64_t count = 0;
  Encoding encoding = Encoding::None;
  std::vector<std::pair<std::string, int64_t>> enumerators;
};

// Types that point at one another, owned together.
struct TypeSet {
  std::deque<Type> types;
  bool big_endian = false;
  Type *add() { return &types.emplace_back(); }
};

// What a caller holds: the set, the type the name named and what the
// name asked for besides ([N], []).
struct NamedType {
  std::shared_ptr<TypeSet> set;
  const Type *type = nullptr;
  uint64_t count = 0;
};

// TYPE, TYPE[N] or TYPE[], its blanks made single: (TYPE, count).
std::pair<std::string, uint64_t> split_count(const std::string &text);

struct Field {
  size_t index = 0;
  std::string name;
  std::string type_name;
  uint64_t offset = 0;
  uint64_t size = 0;
  int bitpos = -1;
  unsigned bitsize = 0;
  std::vector<std::pair<uint64_t, uint64_t>> repeats;  // (count, stride)
  const Type *type = nullptr;
  const char *colour = nullptr;
  uint64_t kept = 0;
  uint64_t elements = 1;
  std::string note, below;
};

struct Group {
  std::string name;
  std::string type_name;
  uint64_t offset, count, stride;
  size_t depth;
};

class Layout {
 public:
  Layout(const Type *type, std::string name, std::shared_ptr<TypeSet> keep);

  struct Run {
    uint64_t offset;
    const char *attr;
  };
  const std::vector<Run> &unit_runs() const { return runs_; }
  std::vector<std::pair<uint64_t, uint64_t>> holes() const;
  std::string legend(bool colour) const;
  void values(const unsigned char *data, size_t size);

  std::vector<Field> fields;
  std::vector<Group> groups;
  std::map<uint64_t, std::pair<std::string, std::string>> hole_notes;
  uint64_t unit_size = 0;
  uint64_t count = 1;

 private:
  void walk(const Type *type, const std::string &path, uint64_t offset,
            const std::vector<std::pair<uint64_t, uint64_t>> &repeats);
  void member(const Member &m, const std::string &path, uint64_t offset,
              const std::vector<std::pair<uint64_t, uint64_t>> &repeats);
  void add_field(const std::string &name, const std::string &type_name,
                 uint64_t offset, uint64_t size, int bitpos, unsigned bitsize,
                 const std::vector<std::pair<uint64_t, uint64_t>> &repeats,
                 const Type *type);
  void paint();
  void colour();

  std::shared_ptr<TypeSet> keep_;
  const Type *unit_type_ = nullptr;
  std::string name_;
  size_t depth_ = 0;
  bool top_array_ = false;
  std::map<std::pair<std::vector<std::pair<uint64_t, uint64_t>>, std::string>,
           uint64_t>
      virtual_;
  std::vector<std::vector<size_t>> conflicts_;
  // Runs of one element: (field index or npos, length).
  std::vector<std::pair<size_t, uint64_t>> unit_;
  std::vector<Run> runs_;
};

// The value of a scalar, an array of them or a bit-field, C style.
std::string value_text(const Type *type, const unsigned char *bytes,
                       uint64_t size, bool big_endian, int bitpos,
                       unsigned bitsize);

// The sources.
NamedType from_dwarf(const std::string &path, const std::string &type);
NamedType from_header(const std::string &header, const std::string &type,
                      const std::vector<std::string> &include_dirs,
                      const std::vector<std::string> &defines,
                      const std::string &standard, int language,
                      const std::string &compiler);

extern const char *const PALETTE[11];
extern const char *const PADDING;

}  // namespace scribyte_engine
