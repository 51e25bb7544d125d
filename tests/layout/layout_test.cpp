// SPDX-License-Identifier: MIT
// The layout library through its C functions: values in the legend to the
// byte, the refusals of each source, the header source's compiler and its
// temporary files, records from a debugger, runs window by window.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "scribyte_layout.h"

// The fixture's C types, as C++ spells _Bool (the same bytes).
#define _Bool bool
extern "C" {
#include "types.h"
}
#undef _Bool

namespace {

const char *const PROGRAM = LAYOUT_TYPES_PROGRAM;          // types.c, -g
const char *const BARE = LAYOUT_TYPES_BARE;                // types.c, no -g
const char *const CLASSES = LAYOUT_CLASSES_PROGRAM;        // classes.cpp, -g
// The path is built by joining two string literals at compile time, so LAYOUT_SOURCE_DIR has to
// expand to a quoted literal.
const char *const HEADER = LAYOUT_SOURCE_DIR "/types.h";

// Room for one error message. It starts as the empty string, so it can be read as text even when a
// call writes nothing into it.
struct Error {
  char text[8192] = "";
};

// Asks twice: the first call, with no buffer, returns the length without the terminating zero; the
// second fills n + 1 bytes and must return the same length. The resize then drops the terminator,
// so the result compares equal to a plain string literal.
std::string legend(scribyte_layout *layout, unsigned flags = 0) {
  size_t n = scribyte_layout_legend(layout, flags, nullptr, 0);
  std::string text(n + 1, '\0');
  EXPECT_EQ(scribyte_layout_legend(layout, flags, &text[0], n + 1), n);
  text.resize(n);
  return text;
}

// The layout of TYPE in the fixture program, or the error.
struct Found {
  // Owns both handles. They stay null when a step fails, and tests check `layout` before they use
  // it.
  scribyte_type *type = nullptr;
  scribyte_layout *layout = nullptr;
  std::string error;
  // The layout is made only if the type was found, so `error` holds the message of the step that
  // failed. COUNT goes to scribyte_layout_new as it is and is not read from the name, which is why
  // callers that ask for "struct sample[2]" also pass 2.
  Found(const char *program, const char *name, uint64_t count = 0) {
    Error e;
    type = scribyte_type_from_dwarf(program, name, e.text, sizeof e.text);
    if (type) layout = scribyte_layout_new(type, count, name, e.text, sizeof e.text);
    error = e.text;
  }
  // The layout was made from the type, so it goes first. After a failed lookup both calls receive
  // null.
  ~Found() {
    scribyte_layout_free(layout);
    scribyte_type_free(type);
  }
};

// Copies the bytes of a live OBJECT into the layout of the type called NAME and returns the legend
// with values. T and NAME must be the same type, because a size that differs from the layout's is
// refused.
template <class T>
std::string values_legend(const char *name, const T &object) {
  Found found(PROGRAM, name);
  EXPECT_NE(found.layout, nullptr) << found.error;
  // ASSERT_NE cannot be used in a function that returns a value, so a missing layout is recorded
  // above and left here. The empty string then fails the caller's comparison too.
  if (!found.layout) return "";
  Error e;
  EXPECT_EQ(scribyte_layout_values(found.layout, &object, sizeof object, e.text, sizeof e.text), 0)
      << e.text;
  return legend(found.layout);
}

// Only fields that stand for one place in the object show a value. path[0].x is set to 1 below,
// yet the line path[i].x stands for both elements and shows none.
TEST(Values, ScalarsBitFieldsUnionsAndArraysOfStructs) {
  struct sample s;
  // Clears the padding and the fields not set below, so that no byte handed to the library is left
  // over from the stack.
  std::memset(&s, 0, sizeof s);
  s.tag = 'T';
  s.count = 0x01020304;
  s.origin.x = 0x1122;
  s.origin.y = -2;
  s.ready = 1;
  // Nine fits the five bits of `level`, which hold 0 to 31. The field starts at bit 1 of byte 12,
  // just above `ready`, and the legend writes that place as 12:1.
  s.level = 9;
  // Stored low byte first, these are the bytes 41 42 43 44. The union's other members read the
  // same storage: b is "AB", low is 0x4241 or 16961, and f is the float with those four bytes. The
  // expected text therefore holds on a little-endian machine.
  s.w.u = 0x44434241;
  s.path[0].x = 1;
  s.weight = 1.5;
  EXPECT_EQ(values_legend("struct sample", s),
            "   field      type               offset     size\n"
            "   tag        char                    0        1  = 84 'T'\n"
            "   (padding)                          1        3\n"
            "   count      int                     4        4  = 16909060\n"
            "   origin.x   short                   8        2  = 4386\n"
            "   origin.y   short                  10        2  = -2\n"
            "   ready      unsigned int : 1     12:0    1 bit  = 1\n"
            "   level      unsigned int : 5     12:1   5 bits  (drawn over) = 9\n"
            "   (padding)                         13        3\n"
            "   w.u        uint32_t               16        4  (partly drawn over) = 1145258561\n"
            "   w.b        unsigned char [2]      16        2  = \"AB\"\n"
            "   w.low      uint16_t               16        2  (drawn over) = 16961\n"
            "   w.f        float                  16        4  (drawn over) = 781.035217\n"
            "   path[i]    struct point [2]       20        8  2 elements of 4 bytes\n"
            "   path[i].x  short                  20        2\n"
            "   path[i].y  short                  22        2\n"
            "   (padding)                         28        4\n"
            "   weight     double                 32        8  = 1.5\n");
}

// Covers values that need more than a plain read: bit-fields across byte borders, signs,
// enumerators by name, escaped characters, nested arrays and pointers.
TEST(Values, SignedBitFieldsEnumsCharactersPointersAndArrays) {
  struct flags f;
  std::memset(&f, 0, sizeof f);
  f.kind = 5;
  // Seven bits hold -3 as 1111101, which is 125 when read without a sign. The expected -3 shows
  // that the sign bit is extended.
  f.delta = -3;
  // 0xABCDE is 703710 and needs all 20 bits. They run from bit 2 of byte 1 to bit 5 of byte 3, so
  // the value has to be put together from three bytes.
  f.wide = 0xABCDE;
  f.on = 1;
  // The largest unsigned short; a signed read of the same two bytes would give -1.
  f.tail = 65535;
  EXPECT_EQ(values_legend("struct flags", f),
            "   field      type               offset     size\n"
            "   kind       unsigned char : 3     0:0   3 bits  = 5 '\\005'\n"
            "   delta      int : 7               0:3   7 bits  (partly drawn over) = -3\n"
            "   wide       unsigned int : 20     1:2  20 bits  (partly drawn over) = 703710\n"
            "   on         _Bool : 1             3:6    1 bit  = true\n"
            "   tail       unsigned short          4        2  = 65535\n"
            "   (padding)                          6        2\n");

  struct paint p;
  std::memset(&p, 0, sizeof p);
  p.colour = GREEN;
  p.alpha = 0xff;
  p.mixed = BLUE;
  EXPECT_EQ(values_legend("struct paint", p),
            "   field      type            offset     size\n"
            "   colour     enum color           0        4  = GREEN\n"
            "   alpha      unsigned char        4        1  = 255 '\\377'\n"
            "   mixed      enum color : 4     5:0   4 bits  = BLUE\n"
            "   (padding)                       6        2\n");
  p.colour = (enum color)3;  // no enumerator has it
  EXPECT_NE(values_legend("struct paint", p).find("enum color           0        4  = 3\n"),
            std::string::npos);

  struct matrix m;
  std::memset(&m, 0, sizeof m);
  // Counts through the rows in memory order: i = 4 sets m[1][1] to 2. The legend must nest the
  // braces the same way.
  for (int i = 0; i < 6; ++i) m.m[i / 3][i % 3] = i - 2;
  // Copies three characters without the literal's terminator; the last two of the five bytes stay
  // zero from the memset. The legend must stop at those zeros and escape the quote and the
  // newline.
  std::memcpy(m.name, "a\"\n", 3);
  m.precise = 0.1L;
  std::string text = values_legend("struct matrix", m);
  EXPECT_NE(text.find("int [2][3]        0       24  = {{-2, -1, 0}, {1, 2, 3}}\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("char [5]         24        5  = \"a\\\"\\n\"\n"), std::string::npos) << text;
  // Checked only where long double is the 80-bit extended format in 16 bytes, with its 64-bit
  // significand. On other platforms the value of `precise` goes unchecked.
  if (sizeof(long double) == 16 && LDBL_MANT_DIG == 64) {
    EXPECT_NE(text.find("= 0.1\n"), std::string::npos) << text;
  }

  // Raw storage with the size and alignment of the struct lets the test put made-up addresses into
  // pointer fields without forming real pointers.
  alignas(struct node) unsigned char bytes[sizeof(struct node)] = {0};
  // One word for each pointer in order. The last two fill the char *[2] at offset 32, so they come
  // out together as {0x0, 0x20}.
  uintptr_t values[] = {0, 0x7ffc0010, 0xdeadbeef, 0x10, 0, 0x20};
  static_assert(sizeof values == sizeof(struct node), "node is six pointers");
  std::memcpy(bytes, values, sizeof bytes);
  Found found(PROGRAM, "struct node");
  ASSERT_NE(found.layout, nullptr) << found.error;
  // Passes no error buffer, which the library must accept.
  ASSERT_EQ(scribyte_layout_values(found.layout, bytes, sizeof bytes, nullptr, 0), 0);
  text = legend(found.layout);
  // Each piece starts at the type column, so the field names are not part of this check.
  for (const char *want : {"struct node *                             0        8  = 0x0\n",
                           "const char *                              8        8  = 0x7ffc0010\n",
                           "int (*)(const void *, const void *)      16        8  = 0xdeadbeef\n",
                           "int * const                              24        8  = 0x10\n",
                           "char *[2]                                32       16  = {0x0, 0x20}\n"})
    EXPECT_NE(text.find(want), std::string::npos) << want << text;
}

TEST(Values, RefusedForArraysOfStructsAndWrongSizes) {
  // Two points of 4 bytes make 8, exactly the size of `bytes` below. The size is thus right, and
  // the refusal can only come from the count.
  Found array(PROGRAM, "struct point", 2);
  ASSERT_NE(array.layout, nullptr) << array.error;
  unsigned char bytes[8] = {0};
  Error e;
  EXPECT_EQ(scribyte_layout_values(array.layout, bytes, sizeof bytes, e.text, sizeof e.text), -1);
  EXPECT_STREQ(e.text, "values are shown for a single object, not an array of structs");
  Found one(PROGRAM, "struct point");
  ASSERT_NE(one.layout, nullptr);
  // Uses the same error buffer again, so the second message has to replace the first one
  // completely.
  EXPECT_EQ(scribyte_layout_values(one.layout, bytes, 3, e.text, sizeof e.text), -1);
  EXPECT_STREQ(e.text, "the object has 4 bytes, not 3");
}

TEST(Dwarf, Refusals) {
  // Strings rather than literals, so that the paths can be joined into the expected messages.
  std::string program = PROGRAM, bare = BARE, classes = CLASSES, header = HEADER;
  struct Case {
    std::string path, type, error;
  } cases[] = {
      {program, "struct nope", "TYPE struct nope: no such type in the debug information of " + program},
      {program, "union point", "TYPE union point: no such type in the debug information of " + program},
      {program, "struct opaque",
       "TYPE struct opaque: declared in " + program + " but defined nowhere in it (an incomplete type)"},
      {program, "struct point[0]", "TYPE struct point[0]: the count must be 1 or more"},
      {program, "struct point[two]", "TYPE struct point[two]: the count two is not a whole number"},
      {header, "int", header + ": not an ELF file"},
      {"/nonexistent/program", "int", "/nonexistent/program: No such file or directory"},
      {LAYOUT_SOURCE_DIR, "int", std::string(LAYOUT_SOURCE_DIR) + ": not a regular file"},
      {bare, "struct point", bare + ": no debug information (was it built with -g?)"},
      {classes, "Shared",
       "TYPE Shared: Shared has a virtual base Base: where it is depends on the object "
       "(only a live object's vtable says)"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and a type returned by
  // mistake is still freed.
  for (const Case &c : cases) {
    Error e;
    scribyte_type *type = scribyte_type_from_dwarf(c.path.c_str(), c.type.c_str(), e.text, sizeof e.text);
    EXPECT_EQ(type, nullptr) << c.type;
    // `error` is a std::string, so this compares the characters and not two addresses.
    EXPECT_EQ(e.text, c.error);
    scribyte_type_free(type);
  }
}

// The count is kept apart from the name and the size: "struct point[3]" has the name "struct
// point", size 4 for one element and count 3. Without brackets the count is 0, and empty brackets
// give SCRIBYTE_COUNT_ALL. Extra spaces around and inside the name are dropped.
TEST(Dwarf, NamesCountsAndPointers) {
  struct Case {
    const char *type, *name;
    uint64_t size, count;
  } cases[] = {
      {"struct point", "struct point", 4, 0},
      {"  struct   point [ 3 ] ", "struct point", 4, 3},
      {"struct point[]", "struct point", 4, SCRIBYTE_COUNT_ALL},
      {"pair_t", "pair_t", 8, 0},
      {"struct node *", "struct node *", sizeof(void *), 0},
      {"unsigned char", "unsigned char", 1, 0},
      {"enum color", "enum color", sizeof(enum color), 0},
  };
  for (const Case &c : cases) {
    Error e;
    scribyte_type *type = scribyte_type_from_dwarf(PROGRAM, c.type, e.text, sizeof e.text);
    ASSERT_NE(type, nullptr) << c.type << ": " << e.text;
    EXPECT_STREQ(scribyte_type_name(type), c.name);
    EXPECT_EQ(scribyte_type_size(type), c.size) << c.type;
    EXPECT_EQ(scribyte_type_count(type), c.count) << c.type;
    scribyte_type_free(type);
  }
}

TEST(Dwarf, CompressedSectionsWalkedUnitByUnit) {
  // The same types, first and last unit, from a program whose debug
  // sections are compressed.
  for (const char *name : {"struct sample[2]", "struct unit1", "struct unit12", "pair_t"}) {
    // Names with "unit" are looked up in the compressed program on both sides, so for them the
    // test is mainly that the lookup succeeds. The other names are compared with the uncompressed
    // program.
    Found plain(strstr(name, "unit") ? LAYOUT_TYPES_COMPRESSED : PROGRAM, name, 2);
    Found compressed(LAYOUT_TYPES_COMPRESSED, name, 2);
    ASSERT_NE(compressed.layout, nullptr) << name << ": " << compressed.error;
    ASSERT_NE(plain.layout, nullptr) << name << ": " << plain.error;
    // Asks for colours as well, so the escape codes have to agree and not just the text.
    EXPECT_EQ(legend(compressed.layout, SCRIBYTE_LAYOUT_COLOUR),
              legend(plain.layout, SCRIBYTE_LAYOUT_COLOUR)) << name;
  }
  Found missing(LAYOUT_TYPES_COMPRESSED, "struct nope");
  EXPECT_EQ(missing.error, std::string("TYPE struct nope: no such type in the debug information of ") +
                               LAYOUT_TYPES_COMPRESSED);
  Found opaque(LAYOUT_TYPES_COMPRESSED, "struct opaque");
  EXPECT_NE(opaque.error.find("defined nowhere"), std::string::npos) << opaque.error;
}

// A folder for $TMPDIR that the header source must leave empty.
struct TempDir {
  std::string path;
  std::string old;
  // Tells a TMPDIR that was unset from one set to the empty string, as the destructor restores the
  // two differently.
  bool had = false;
  TempDir() {
    // An array and not a pointer to the literal, because mkdtemp writes the final name over the
    // X's.
    char name[] = "/tmp/layout-tmpdir-XXXXXX";
    path = mkdtemp(name);
    // The value is copied before setenv below, which may invalidate the pointer that getenv
    // returned.
    if (const char *o = getenv("TMPDIR")) {
      old = o;
      had = true;
    }
    setenv("TMPDIR", path.c_str(), 1);
  }
  // Puts the environment back for the tests that follow in the same process. rmdir removes only an
  // empty folder, so a file left behind keeps the folder on disk.
  ~TempDir() {
    if (had) setenv("TMPDIR", old.c_str(), 1);
    else unsetenv("TMPDIR");
    rmdir(path.c_str());
  }
  // Names what is in the folder now, without the "." and ".." that readdir also returns. Tests
  // call it while the TempDir is alive, as the folder is gone afterwards.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    if (DIR *d = opendir(path.c_str())) {
      while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }
};

// Spreads an Error into the buffer and size the C function takes. O may be null, for a call
// without options.
scribyte_type *from_header(const char *header, const char *type, const scribyte_header_options *o,
                           Error *e) {
  return scribyte_type_from_header(header, type, o, e->text, sizeof e->text);
}

TEST(Header, SameAsProgramAndNothingLeftBehind) {
  TempDir tmp;
  const char *dir = LAYOUT_SOURCE_DIR;
  const char *define = "UNUSED=1";
  scribyte_header_options o = {};
  // The option takes an array of strings with its length beside it; the address of one pointer
  // serves as an array of one. `dir` and `define` have to outlive the call.
  o.include_dirs = &dir;
  o.n_include_dirs = 1;
  o.defines = &define;
  o.n_defines = 1;
  o.standard = "gnu11";
  Error e;
  scribyte_type *type = from_header(HEADER, "struct sample[2]", &o, &e);
  ASSERT_NE(type, nullptr) << e.text;
  EXPECT_EQ(scribyte_type_count(type), 2u);
  // The third argument differs from the one Found passes for the program, yet the legends must be
  // equal, so that text may not appear in a legend.
  scribyte_layout *layout = scribyte_layout_new(type, 2, "x", e.text, sizeof e.text);
  ASSERT_NE(layout, nullptr);
  Found program(PROGRAM, "struct sample[2]", 2);
  ASSERT_NE(program.layout, nullptr);
  EXPECT_EQ(legend(layout, SCRIBYTE_LAYOUT_COLOUR), legend(program.layout, SCRIBYTE_LAYOUT_COLOUR));
  scribyte_layout_free(layout);
  scribyte_type_free(type);
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
}

TEST(Header, CompilerMessagePassedOnAndNothingLeftBehind) {
  TempDir tmp;
  // The header lies beside the folder and not in it, as in /tmp/layout-tmpdir-abc123-broken.h. So
  // it is not counted by entries(), and its own path in the message does not match the search for
  // the folder's name followed by a slash.
  std::string broken = tmp.path + "-broken.h";
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before the compiler reads it.
  std::ofstream(broken) << "struct broken { int a; nonsense b; };\n";
  Error e;
  scribyte_header_options cc = {};
  cc.compiler = "cc";  // named, so that $CC does not change the message
  EXPECT_EQ(from_header(broken.c_str(), "struct broken", &cc, &e), nullptr);
  std::string text = e.text;
  // rfind from position 0 finds the text only at the very start. What follows it is the compiler's
  // own wording, so it is searched just for a few words.
  EXPECT_EQ(text.rfind(broken + " with TYPE struct broken does not compile (cc, exit status 1):\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("nonsense"), std::string::npos) << text;
  EXPECT_NE(text.find("error"), std::string::npos) << text;
  EXPECT_EQ(text.find(tmp.path + "/"), std::string::npos) << text;  // no temporary path
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{});

  // A tag the header never defines compiles as an incomplete type.
  EXPECT_EQ(from_header(HEADER, "struct absent", nullptr, &e), nullptr);
  EXPECT_EQ(std::string(e.text), std::string("TYPE struct absent: declared in ") + HEADER +
                                     " but defined nowhere in it (an incomplete type)");
  // A name the header does not have is the compiler's refusal.
  EXPECT_EQ(from_header(HEADER, "absent_t", nullptr, &e), nullptr);
  EXPECT_NE(std::string(e.text).find("does not compile"), std::string::npos) << e.text;
  EXPECT_NE(std::string(e.text).find("absent_t"), std::string::npos) << e.text;
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
  // The header is outside the TempDir's folder, so the test has to delete it itself.
  unlink(broken.c_str());
}

// Each row puts one bad text where it would end up on the compiler's command line or in the source
// it compiles. The refusal must name the option and quote the text, and no row may leave a file in
// the folder.
TEST(Header, OptionsThatWouldBeReadAsOthersAreRefused) {
  TempDir tmp;
  const char *dash = "-fplugin=/tmp/evil.so";
  struct Case {
    // Filled by position: include folders and their number, defines and their number, the
    // standard, and the compiler last. "c11 -O2" does not start with a dash, so it needs the
    // separate check on what a standard's name may contain.
    scribyte_header_options options;
    const char *type;
    std::string error;
  } cases[] = {
      {{&dash, 1, nullptr, 0, nullptr, 0, nullptr}, "int",
       "-I -fplugin=/tmp/evil.so starts with '-', which the compiler would read as an option"},
      {{nullptr, 0, &dash, 1, nullptr, 0, nullptr}, "int",
       "-D -fplugin=/tmp/evil.so starts with '-', which the compiler would read as an option"},
      {{nullptr, 0, nullptr, 0, "-O2", 0, nullptr}, "int",
       "--std -O2 starts with '-', which the compiler would read as an option"},
      {{nullptr, 0, nullptr, 0, "c11 -O2", 0, nullptr}, "int",
       "--std c11 -O2: not a language standard's name"},
      {{nullptr, 0, nullptr, 0, nullptr, 0, "-cc"}, "int", "the compiler -cc starts with '-'"},
      {{nullptr, 0, nullptr, 0, nullptr, 0, "/nonexistent/cc"}, "int",
       "cannot run the compiler /nonexistent/cc: No such file or directory"},
      {{}, "int; int x", "TYPE int; int x: ';' is not part of a type's name"},
      {{}, "int\n#include \"/etc/passwd\"", "TYPE int\n#include \"/etc/passwd\": '#' is not part of a type's name"},
  };
  for (const Case &c : cases) {
    Error e;
    EXPECT_EQ(from_header(HEADER, c.type, &c.options, &e), nullptr);
    EXPECT_EQ(e.text, c.error);
  }
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
}

// Returns the runs of a window as pairs of offset and escape code. As in legend(), the first call
// only counts and the second fills. The codes are copied into strings so that they compare by
// content.
std::vector<std::pair<size_t, std::string>> window(scribyte_layout *l, uint64_t start, uint64_t length) {
  size_t n = scribyte_layout_window(l, start, length, nullptr, 0);
  std::vector<scribyte_run> runs(n);
  EXPECT_EQ(scribyte_layout_window(l, start, length, runs.data(), n), n);
  std::vector<std::pair<size_t, std::string>> out;
  for (auto &r : runs) out.emplace_back(r.offset, r.attr);
  return out;
}

TEST(Records, VirtualBasesOnceAndRunsWindowByWindow) {
  // struct Left : virtual Root { short left; }, Right likewise, and
  // Diamond : Left, Right { int own; } whose one Root is at 28.
  const scribyte_type_record types[] = {
      {SCRIBYTE_SCALAR, "int", 4, 0, 0, 0, 0, SCRIBYTE_ENCODING_SIGNED},         // 0
      {SCRIBYTE_SCALAR, "short", 2, 0, 0, 0, 0, SCRIBYTE_ENCODING_SIGNED},       // 1
      {SCRIBYTE_STRUCT, "Root", 4, 0, 1, 0, 0, 0},                               // 2
      {SCRIBYTE_STRUCT, "Left", 16, 1, 2, 0, 0, 0},                              // 3
      {SCRIBYTE_STRUCT, "Right", 16, 3, 2, 0, 0, 0},                             // 4
      {SCRIBYTE_STRUCT, "Diamond", 32, 5, 3, 0, 0, 0},                           // 5
  };
  // Members refer to types by their index, and each struct record gives its first member and how
  // many follow: Diamond has 5 and 3, thus members 5 to 7. Offsets count from the struct that
  // holds the member. Root is at 28 in Left, which is at 0, and at 12 in Right, which is at 16, so
  // both lead to 28.
  const scribyte_member_record members[] = {
      {"root", 0, 0, 0, 0, 0},
      {nullptr, 2, 28, 0, 0, SCRIBYTE_MEMBER_BASE | SCRIBYTE_MEMBER_VIRTUAL},
      {"left", 1, 8, 0, 0, 0},
      {nullptr, 2, 12, 0, 0, SCRIBYTE_MEMBER_BASE | SCRIBYTE_MEMBER_VIRTUAL},
      {"right", 1, 8, 0, 0, 0},
      {nullptr, 3, 0, 0, 0, SCRIBYTE_MEMBER_BASE},
      {nullptr, 4, 16, 0, 0, SCRIBYTE_MEMBER_BASE},
      {"own", 0, 12, 0, 0, 0},
  };
  Error e;
  // Six types, eight members, and record 5, Diamond, as the root.
  scribyte_type *type = scribyte_type_from_records(types, 6, members, 8, 5, e.text, sizeof e.text);
  ASSERT_NE(type, nullptr) << e.text;
  scribyte_layout *layout = scribyte_layout_new(type, 0, "d", e.text, sizeof e.text);
  ASSERT_NE(layout, nullptr) << e.text;
  // Root is listed once, under the first path that reaches it. `own` at 12 lies inside the 16
  // bytes of Left, in space Left itself does not use. The first 8 bytes of Left and of Right
  // belong to no member record, so they show as padding.
  EXPECT_EQ(legend(layout),
            "   field             type   offset     size\n"
            "   (padding)                     0        8\n"
            "   Left::left        short       8        2\n"
            "   (padding)                    10        2\n"
            "   own               int        12        4\n"
            "   (padding)                    16        8\n"
            "   Right::right      short      24        2\n"
            "   (padding)                    26        2\n"
            "   Left::Root::root  int        28        4\n");
  scribyte_layout_free(layout);
  scribyte_type_free(type);

  // The same virtual base at two offsets: the object is not what its type says.
  scribyte_member_record moved[8];
  std::memcpy(moved, members, sizeof moved);
  // Member 3 is Right's Root. With Right at 16 it now lands at 24, while Left still puts it at 28.
  moved[3].offset = 8;
  type = scribyte_type_from_records(types, 6, moved, 8, 5, e.text, sizeof e.text);
  // The records are accepted one by one; the conflict is reported when the layout is made. No
  // layout exists then, so only the type is freed.
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(scribyte_layout_new(type, 0, "d", e.text, sizeof e.text), nullptr);
  EXPECT_STREQ(e.text, "the virtual base Root is at offsets 28 and 24: is the object constructed?");
  scribyte_type_free(type);

  // An array of a struct that starts and ends with padding-free fields of
  // different colours: each window gets the runs in force at its start.
  const scribyte_type_record point[] = {
      {SCRIBYTE_SCALAR, "short", 2, 0, 0, 0, 0, SCRIBYTE_ENCODING_SIGNED},
      {SCRIBYTE_SCALAR, "char", 1, 0, 0, 0, 0, SCRIBYTE_ENCODING_SIGNED_CHAR},
      {SCRIBYTE_STRUCT, "struct p", 6, 0, 3, 0, 0, 0},
  };
  // x takes bytes 0 and 1, c byte 2, and y bytes 4 and 5, which leaves byte 3 as padding in each
  // 6-byte element.
  const scribyte_member_record fields[] = {
      {"x", 0, 0, 0, 0, 0}, {"c", 1, 2, 0, 0, 0}, {"y", 0, 4, 0, 0, 0}};
  type = scribyte_type_from_records(point, 3, fields, 3, 2, e.text, sizeof e.text);
  ASSERT_NE(type, nullptr) << e.text;
  layout = scribyte_layout_new(type, 1000000, "p", e.text, sizeof e.text);
  ASSERT_NE(layout, nullptr) << e.text;
  EXPECT_EQ(scribyte_layout_unit_size(layout), 6u);
  EXPECT_EQ(scribyte_layout_count(layout), 1000000u);
  const std::string green = "\033[32m", yellow = "\033[33m", cyan = "\033[36m",
                    grey = "\033[2;37m";
  using Runs = std::vector<std::pair<size_t, std::string>>;
  EXPECT_EQ(window(layout, 0, 6), (Runs{{0, green}, {2, yellow}, {3, grey}, {4, cyan}}));
  // Byte 5 is the second half of y, so the window opens in cyan. The next element starts at byte
  // 6, offset 1 here, and its c is at byte 8, offset 3. Offsets count from the window's start, not
  // the object's.
  EXPECT_EQ(window(layout, 5, 4), (Runs{{0, cyan}, {1, green}, {3, yellow}}));
  // Starts on the padding byte of the last element. Just 3 bytes remain, so the length of 100 is
  // cut at the end of the array.
  EXPECT_EQ(window(layout, 6 * 999999 + 3, 100), (Runs{{0, grey}, {1, cyan}}));
  // A window that starts right at the end has no runs.
  EXPECT_EQ(window(layout, 6 * 1000000, 1), Runs{});
  scribyte_layout_free(layout);
  scribyte_type_free(type);
}

// Record 0 of `loop` is a struct whose one member has type 0, the struct itself. Several rows use
// it again, which also fixes what is reported first: the rows with a bad bit or a bad root hold
// themselves too, yet the member or the root is named.
TEST(Records, Refusals) {
  const scribyte_type_record loop[] = {
      {SCRIBYTE_STRUCT, "struct a", 4, 0, 1, 0, 0, 0},
  };
  const scribyte_member_record self[] = {{"a", 0, 0, 0, 0, 0}};
  // Type 7 is out of range, as there is just one type record.
  const scribyte_member_record bad_type[] = {{"a", 7, 0, 0, 0, 0}};
  // Bit 8 would be bit 0 of the next byte and has to be given that way, with a larger offset.
  const scribyte_member_record bad_bit[] = {{"a", 0, 0, 8, 1, 0}};
  const scribyte_type_record kinds[] = {{9, "x", 1, 0, 0, 0, 0, 0}};
  const scribyte_type_record arrays[] = {{SCRIBYTE_ARRAY, "x", 4, 0, 0, 5, 4, 0}};
  struct Case {
    const scribyte_type_record *types;
    size_t ntypes;
    const scribyte_member_record *members;
    size_t nmembers, root;
    const char *error;
  } cases[] = {
      {loop, 1, self, 1, 0, "type record 0 holds itself"},
      {loop, 1, bad_type, 1, 0, "member record 0: its type is not a type record"},
      {loop, 1, bad_bit, 1, 0,
       "member record 0: a bit-field's first bit is 0 to 7 of the byte at its offset"},
      {loop, 1, self, 0, 0, "type record 0: its members are not member records"},
      {loop, 1, self, 1, 1, "the root is not one of the type records"},
      {kinds, 1, nullptr, 0, 0, "type record 0: no such kind 9"},
      {arrays, 1, nullptr, 0, 0, "type record 0: its element is not a type record"},
  };
  for (const Case &c : cases) {
    Error e;
    EXPECT_EQ(scribyte_type_from_records(c.types, c.ntypes, c.members, c.nmembers, c.root, e.text,
                                         sizeof e.text),
              nullptr);
    EXPECT_STREQ(e.text, c.error);
  }
}

TEST(Notes, FieldsAndHoles) {
  Found found(PROGRAM, "struct point");
  ASSERT_NE(found.layout, nullptr);
  // Fields are numbered from 0, so 1 is y and 2 below is past the end. The first text goes on the
  // field's own line, and each line of the second is indented beneath it.
  EXPECT_EQ(scribyte_layout_note_field(found.layout, 1, "changed: 1 -> 2", "one\ntwo"), 0);
  EXPECT_EQ(scribyte_layout_note_field(found.layout, 2, "x", nullptr), -1);
  EXPECT_EQ(scribyte_layout_note_hole(found.layout, 0, "x", nullptr), -1);  // no hole there
  EXPECT_EQ(legend(found.layout),
            "   field  type   offset     size\n"
            "   x      short       0        2\n"
            "   y      short       2        2  changed: 1 -> 2\n"
            "     one\n"
            "     two\n");
  Found holes(PROGRAM, "struct sample");
  ASSERT_NE(holes.layout, nullptr);
  // A hole is named by the byte where it starts, not by its number: the 1 here is the padding
  // after `tag`, while the second hole starts at 13.
  EXPECT_EQ(scribyte_layout_note_hole(holes.layout, 1, "changed", nullptr), 0);
  EXPECT_NE(legend(holes.layout).find("   (padding)                          1        3  changed\n"),
            std::string::npos);
  uint64_t offsets[4], lengths[4];
  // Returns how many holes there are, 3 of the 4 that fit: 3 bytes at 1, 3 at 13 and 4 at 28.
  ASSERT_EQ(scribyte_layout_holes(holes.layout, offsets, lengths, 4), 3u);
  EXPECT_EQ(offsets[0], 1u);
  EXPECT_EQ(lengths[0], 3u);
  EXPECT_EQ(offsets[2], 28u);
  scribyte_field field;
  // Padding lines are not counted: tag, count, origin.x, origin.y and ready are 0 to 4, which
  // makes level 5.
  ASSERT_EQ(scribyte_layout_field(holes.layout, 5, &field), 0);
  EXPECT_STREQ(field.name, "level");
  EXPECT_STREQ(field.type_name, "unsigned int : 5");
  EXPECT_EQ(field.bitpos, 1);
  EXPECT_EQ(field.bitsize, 5u);
  // Zero goes with "(drawn over)" in the legend: the one byte `level` lies in is already drawn as
  // `ready`.
  EXPECT_EQ(field.kept, 0u);
  EXPECT_EQ(scribyte_layout_field(holes.layout, 99, &field), -1);
}

}  // namespace
