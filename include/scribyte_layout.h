/* SPDX-License-Identifier: MIT */
/*
 * libscribyte-layout.so.1: an object's fields laid out over its bytes, for
 * a coloured dump in which every field has a colour of its own.
 *
 * A type comes from one of three sources:
 *   - the DWARF debug information of an ELF file (a program, a shared
 *     object or an object file), by the type's name;
 *   - a C or C++ header, compiled by the system's compiler with -g into a
 *     temporary object whose DWARF is then read;
 *   - records that a caller fills in (a debugger that reads types through
 *     its own API), in one call.
 * A layout of that type gives the colour runs of one element (the unit
 * that repeats over an array, as struct scribyte_run of scribyte_draw.h),
 * the padding, and the legend: one line a field with its colour, name,
 * type, offset, size and a note.
 *
 *   char error[512];
 *   scribyte_type *type = scribyte_type_from_dwarf("./game", "struct entry[]",
 *                                                  error, sizeof error);
 *   scribyte_layout *layout = scribyte_layout_new(type, 3, "scores.bin",
 *                                                 error, sizeof error);
 *   size_t n = scribyte_layout_window(layout, 0, 48, runs, capacity);
 *   scribyte_layout_legend(layout, SCRIBYTE_LAYOUT_COLOUR, text, size);
 *
 * The rules: nested members are named outer.inner, base classes
 * Base::member, an anonymous struct or union's members as the enclosing
 * object's; an array of structs or unions is laid out as one element, its
 * fields listed once as array[i].field under a line with the element count
 * and size. Where fields overlap (a union's members, bit-fields in one
 * byte) the one with fewer bytes is drawn over the larger, and of two the
 * same size the first declared; the legend says "(drawn over)" or
 * "(partly drawn over)". A flexible or zero-length array is a field of 0
 * bytes at its offset. Fields that touch or overlap (also from the last
 * byte of one element to the first of the next) never share a colour
 * while the palette has one to spare, and each takes the free colour used
 * least so far; padding is dim grey.
 *
 * Functions that can fail return NULL or -1 and write a message of one
 * line into `error` (when `error_size` > 0; cut to fit, NUL-terminated).
 * Objects are not shared between threads unless only read; different
 * objects may be used by different threads at once.
 */
#ifndef SCRIBYTE_LAYOUT_H
#define SCRIBYTE_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "scribyte_draw.h"

#if defined(_WIN32)
#define SCRIBYTE_LAYOUT_API
#else
#define SCRIBYTE_LAYOUT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct scribyte_type scribyte_type;
typedef struct scribyte_layout scribyte_layout;

/* TYPE[] asks for as many elements as the bytes hold. */
#define SCRIBYTE_COUNT_ALL UINT64_MAX

/*
 * A type by name from the DWARF of the ELF file `path`: `struct T`,
 * `union U`, `enum E`, `class C`, a typedef, a class or a base type by its
 * name (`T`, `unsigned int`), namespaces and enclosing classes with ::
 * (`ns::T`), `TYPE *` for a pointer, and after any of them `[N]` for N of
 * them or `[]` for as many as the caller's bytes hold (see
 * scribyte_type_count). Names are spelled as in the program's language;
 * the types of the fields as gdb spells them.
 */
SCRIBYTE_LAYOUT_API scribyte_type *scribyte_type_from_dwarf(
    const char *path, const char *type, char *error, size_t error_size);

/* How a header is compiled. Every member may be 0 or NULL. */
struct scribyte_header_options {
  const char *const *include_dirs; /* each passed as -I DIR */
  size_t n_include_dirs;
  const char *const *defines; /* each passed as -D NAME or -D NAME=VALUE */
  size_t n_defines;
  const char *standard; /* passed as --std STANDARD (c11, gnu++17, ...) */
  int language;         /* SCRIBYTE_LANGUAGE_... */
  const char *compiler; /* NULL: $CC or cc for C, $CXX or c++ for C++ */
};

#define SCRIBYTE_LANGUAGE_AUTO 0 /* C++ for .hpp .hh .hxx .h++ .H, else C */
#define SCRIBYTE_LANGUAGE_C 1
#define SCRIBYTE_LANGUAGE_CXX 2

/*
 * A type by name, as for scribyte_type_from_dwarf, from a header: a probe
 * unit that includes `header` and uses TYPE is compiled with -g into an
 * object in a private temporary folder (mode 0700, under $TMPDIR or /tmp),
 * whose files are removed before this returns. The compiler runs as a
 * program of its own with each option a separate argument, never through
 * a shell; a folder, define or standard that starts with '-' is refused.
 * A header that does not compile fails with the compiler's message.
 */
SCRIBYTE_LAYOUT_API scribyte_type *scribyte_type_from_header(
    const char *header, const char *type,
    const struct scribyte_header_options *options, char *error,
    size_t error_size);

/* What a type record is. */
#define SCRIBYTE_SCALAR 0
#define SCRIBYTE_STRUCT 1
#define SCRIBYTE_UNION 2
#define SCRIBYTE_ARRAY 3

/* How a scalar's bytes are read for its value (scribyte_layout_values). */
#define SCRIBYTE_ENCODING_NONE 0 /* no value shown */
#define SCRIBYTE_ENCODING_SIGNED 1
#define SCRIBYTE_ENCODING_UNSIGNED 2
#define SCRIBYTE_ENCODING_SIGNED_CHAR 3
#define SCRIBYTE_ENCODING_UNSIGNED_CHAR 4
#define SCRIBYTE_ENCODING_BOOL 5
#define SCRIBYTE_ENCODING_FLOAT 6
#define SCRIBYTE_ENCODING_POINTER 7

/*
 * A type as a debugger describes it. A struct or union has `nmembers`
 * member records from index `members`; an array has `count` elements of
 * the type record `element` (size 0: a flexible array). `name` is the
 * type as the debugger spells it.
 */
struct scribyte_type_record {
  int kind; /* SCRIBYTE_SCALAR, _STRUCT, _UNION, _ARRAY */
  const char *name;
  uint64_t size;
  size_t members;
  size_t nmembers;
  size_t element;
  uint64_t count;
  int encoding; /* a scalar's: SCRIBYTE_ENCODING_... */
};

#define SCRIBYTE_MEMBER_BASE 1u    /* a base class, named by its type */
#define SCRIBYTE_MEMBER_VIRTUAL 2u /* with BASE: a virtual base */

/*
 * A member: `offset` bytes from the start of the struct or union that
 * holds it (a virtual base: where this object keeps it); a bit-field has
 * `bitsize` bits from bit `bitpos` (0 is the least significant) of the
 * byte at `offset`. `name` is NULL or "" for an anonymous member.
 */
struct scribyte_member_record {
  const char *name;
  size_t type; /* index of its type record */
  uint64_t offset;
  unsigned bitpos;
  unsigned bitsize;
  unsigned flags; /* SCRIBYTE_MEMBER_... */
};

/* A type from records: `root` is the index of the type record to lay out.
   The strings are copied. */
SCRIBYTE_LAYOUT_API scribyte_type *scribyte_type_from_records(
    const struct scribyte_type_record *types, size_t ntypes,
    const struct scribyte_member_record *members, size_t nmembers,
    size_t root, char *error, size_t error_size);

SCRIBYTE_LAYOUT_API void scribyte_type_free(scribyte_type *type);

/* The type named without [N] or [], as its fields' types are spelled. */
SCRIBYTE_LAYOUT_API const char *scribyte_type_name(const scribyte_type *type);
/* Its size in bytes. */
SCRIBYTE_LAYOUT_API uint64_t scribyte_type_size(const scribyte_type *type);
/* What the name asked for: 0 for TYPE, N for TYPE[N], SCRIBYTE_COUNT_ALL
   for TYPE[]. */
SCRIBYTE_LAYOUT_API uint64_t scribyte_type_count(const scribyte_type *type);

/*
 * The layout of `type` (count 0), or of an array of `count` of them (1 or
 * more; named TYPE [count]). `name` names the object: the legend calls a
 * type that is not a struct, union or array of them by it. Fails for a
 * class whose virtual base cannot be placed, and for one element larger
 * than 256 MiB.
 */
SCRIBYTE_LAYOUT_API scribyte_layout *scribyte_layout_new(
    const scribyte_type *type, uint64_t count, const char *name, char *error,
    size_t error_size);

SCRIBYTE_LAYOUT_API void scribyte_layout_free(scribyte_layout *layout);

/* The bytes of one element (all of them for an object that is not an
   array of structs or unions) and how many elements the object has. */
SCRIBYTE_LAYOUT_API uint64_t scribyte_layout_unit_size(const scribyte_layout *layout);
SCRIBYTE_LAYOUT_API uint64_t scribyte_layout_count(const scribyte_layout *layout);

/*
 * The colour runs of one element, offsets counted from its first byte;
 * the strings live as long as the library. Returns how many there are,
 * and stores at most `capacity` of them.
 */
SCRIBYTE_LAYOUT_API size_t scribyte_layout_unit_runs(
    const scribyte_layout *layout, struct scribyte_run *runs, size_t capacity);

/*
 * The runs of the `length` bytes of the object from byte `start` (the
 * unit's runs repeated), offsets counted from `start`: what one call of
 * scribyte_window() takes for that window. Returns how many there are
 * (at most unit runs x (length / unit size + 2)), and stores at most
 * `capacity` of them.
 */
SCRIBYTE_LAYOUT_API size_t scribyte_layout_window(
    const scribyte_layout *layout, uint64_t start, uint64_t length,
    struct scribyte_run *runs, size_t capacity);

/* The padding of the first element: bytes no field covers, outside the
   later elements of arrays, as offsets and lengths. Returns how many. */
SCRIBYTE_LAYOUT_API size_t scribyte_layout_holes(const scribyte_layout *layout,
                                                 uint64_t *offsets,
                                                 uint64_t *lengths,
                                                 size_t capacity);

/* A field: a run of bytes one name covers (a scalar, an array of scalars,
   a pointer, a bit-field), in the first element of every array. */
struct scribyte_field {
  const char *name;      /* outer.inner, Base::member, [i].x */
  const char *type_name; /* a bit-field's: "unsigned int : 3" */
  uint64_t offset;
  uint64_t size;     /* bytes that hold it */
  int bitpos;        /* -1, or the bit-field's first bit at offset */
  unsigned bitsize;  /* 0 unless a bit-field */
  uint64_t elements; /* how many times it is in one unit (arrays of structs) */
  uint64_t kept;     /* bytes that show it, in every element */
  const char *attr;  /* its colour; NULL for 0 bytes */
};

SCRIBYTE_LAYOUT_API size_t scribyte_layout_field_count(const scribyte_layout *layout);
SCRIBYTE_LAYOUT_API int scribyte_layout_field(const scribyte_layout *layout,
                                              size_t index,
                                              struct scribyte_field *field);

/*
 * More to say of a field (`index` from 0) or of the hole that starts at
 * `offset`: `end` goes at the end of its legend line, `below` (lines
 * separated by '\n') on lines of their own under it. NULL or "" clears.
 * Returns 0, or -1 for an index or offset that names nothing.
 */
SCRIBYTE_LAYOUT_API int scribyte_layout_note_field(scribyte_layout *layout,
                                                   size_t index,
                                                   const char *end,
                                                   const char *below);
SCRIBYTE_LAYOUT_API int scribyte_layout_note_hole(scribyte_layout *layout,
                                                  uint64_t offset,
                                                  const char *end,
                                                  const char *below);

/*
 * Notes each field of a single object with its value read from `data`
 * (`size` bytes, the whole object) in C style: "= 42", "= 84 'T'",
 * "= 1.5", "= RED", "= 0x7ffc0010", "= true", "= {1, 2, 3}",
 * "= \"name\"". Integers are decimal, pointers hexadecimal, enumerators
 * by name where one has the value; bit-fields are read from their bits.
 * Fields with no encoding (records without one) are left without a
 * value. Returns 0, or -1 when `size` is not the object's size or the
 * object is an array of structs.
 */
SCRIBYTE_LAYOUT_API int scribyte_layout_values(scribyte_layout *layout,
                                               const void *data, size_t size,
                                               char *error, size_t error_size);

#define SCRIBYTE_LAYOUT_COLOUR 1u /* each line starts with its colour */

/*
 * The legend: a heading, then one line a field, array of structs and
 * hole, in order of offset: colour sample, name, type, offset (a
 * bit-field's OFFSET:BIT), size ("N bits" for a bit-field), notes.
 * Writes at most `capacity` bytes, NUL included, and returns the length
 * of the whole legend (as snprintf does).
 */
SCRIBYTE_LAYOUT_API size_t scribyte_layout_legend(const scribyte_layout *layout,
                                                  unsigned flags, char *buffer,
                                                  size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
