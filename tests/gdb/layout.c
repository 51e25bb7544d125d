/* SPDX-License-Identifier: MIT */
/* The program the debugger commands are tried on: a struct with padding,
   a nested struct, an array of structs, bit-fields and a union, a union
   of many one-byte members, a large array of structs and a plain buffer.
   The values are fixed, so every byte on the screen is known. */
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

/* Nine members over one byte, then two fields that touch it. */
struct crowd {
  union { char a, b, c, d, e, f, g, h, i; } u;
  char next;
  short after;
};

struct item {           /* 16 bytes: three fields and a hole */
  uint32_t id;
  uint16_t kind;
  uint64_t value;
};

struct sample obj;
struct crowd crowd;
struct item items[4096];
unsigned char buf[64];

void stop_here(void) {}

int main(void) {
  obj.tag = 'T';
  obj.count = 0x01020304;
  obj.origin.x = 0x1122;
  obj.origin.y = -2;
  obj.ready = 1;
  obj.level = 9;
  obj.w.u = 0x44434241;
  obj.path[0].x = 0x3031;
  obj.path[0].y = 0x3233;
  obj.path[1].x = 0x7e7f;
  obj.path[1].y = 0x2020;
  obj.weight = 1.5;
  crowd.u.a = 'u';
  crowd.next = 'n';
  crowd.after = 0x6161;
  for (int i = 0; i < 4096; ++i) {
    items[i].id = (uint32_t)i;
    items[i].kind = (uint16_t)(i % 7);
    items[i].value = (uint64_t)i * 1000003u;
  }
  for (int i = 0; i < 64; ++i) buf[i] = (unsigned char)(i * 5);
  stop_here();
  return 0;
}
