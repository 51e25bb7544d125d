/* SPDX-License-Identifier: MIT */
/* The C types the layout engine is tried on: padding, nesting, unions
   drawn over, bit-fields, arrays of structs in one and two dimensions,
   packing, anonymous members, enums, flexible and zero-length arrays,
   pointers. Built by gcc and by clang, read from the program and from
   this header. */
#ifndef LAYOUT_TYPES_H
#define LAYOUT_TYPES_H

#include <stdint.h>

struct point {
  short x;
  short y;
};

union word {            /* members of three sizes over one another */
  uint32_t u;
  unsigned char b[2];
  uint16_t low;
  float f;
};

struct sample {
  char tag;             /* then a hole */
  int count;
  struct point origin;  /* nested */
  unsigned ready : 1;   /* two bit-fields in one byte */
  unsigned level : 5;
  union word w;
  struct point path[2]; /* an array of structs */
  double weight;        /* after a hole */
};

struct crowd {          /* more members over one byte than colours */
  union { char a, b, c, d, e, f, g, h, i, j, k, l; } u;
  char next;
  short after;
};

struct flags {          /* bit-fields across bytes, signed and not */
  unsigned char kind : 3;
  signed int delta : 7;
  unsigned int wide : 20;
  _Bool on : 1;
  unsigned short tail;
};

struct grid {           /* a two-dimensional array of structs */
  struct point cells[2][3];
  int rows;
};

struct deep {           /* arrays of structs inside arrays of structs */
  struct grid grids[2];
  char end;
};

struct __attribute__((packed)) packed {
  char c;
  int i;
  short s;
};

struct anon {           /* anonymous members are the enclosing struct's */
  int kind;
  union {
    int i;
    float f;
  };
  struct {
    char a;
    char b;
  };
};

enum color { RED, GREEN = 5, BLUE };

struct paint {
  enum color colour;
  unsigned char alpha;
  enum color mixed : 4;
};

struct message {        /* a flexible array member */
  int length;
  unsigned short kind;
  char data[];
};

struct zero {           /* a zero-length array, as GNU C allows */
  unsigned short count;
  int items[0];
};

struct node {           /* pointers as gdb spells them */
  struct node *next;
  const char *name;
  int (*compare)(const void *, const void *);
  int *const fixed;
  char *table[2];
};

struct matrix {         /* arrays of scalars are one field each */
  int m[2][3];
  char name[5];
  long double precise;
};

typedef struct {
  int a;
  char b;
} pair_t;

struct wrap {
  pair_t pairs[3];
  pair_t *first;
};

#endif
