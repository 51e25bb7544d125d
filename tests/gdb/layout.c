/* The program the gdb command is tried on: a struct with padding, a
   nested struct, an array of structs, bit-fields and a union, and a plain
   buffer. The values are fixed, so every byte on the screen is known. */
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

struct sample obj;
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
  for (int i = 0; i < 64; ++i) buf[i] = (unsigned char)(i * 5);
  stop_here();
  return 0;
}
