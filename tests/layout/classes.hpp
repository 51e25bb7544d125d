// SPDX-License-Identifier: MIT
// The C++ types the layout engine is tried on: bases, namespaces, a
// vtable pointer, static members, scoped enums, bit-fields and an
// anonymous union in a class.
#ifndef LAYOUT_CLASSES_HPP
#define LAYOUT_CLASSES_HPP

struct Base {
  int base;
  char mark;
};

namespace geo {
struct Vec {
  float x, y;
};

class Shape {
 public:
  virtual ~Shape();
  Vec origin;
  int sides;
};

namespace inner {
struct Tag {
  char name[3];
};
}  // namespace inner
}  // namespace geo

struct Multi : Base, geo::Vec {
  char tag;
};

struct Derived : Base {
  short own;
};

class Counter {
 public:
  static int instances;
  long value;
  unsigned ready : 1;
  unsigned level : 3;
};

enum class Mode : unsigned char { Off, On, Auto };

struct Device {
  Mode mode;
  bool ready;
  union {
    int code;
    short half;
  };
  geo::inner::Tag tag;
  Derived parts[2];
};

// Where a virtual base is depends on the object.
struct Shared : virtual Base {
  int own;
};

#endif
