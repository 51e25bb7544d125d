/* SPDX-License-Identifier: MIT */
/* The program -d and -f are tried on: a record that changes between two
   stops (a field, a bit-field beside one that stays, an element of an
   array of structs, a byte of padding), a buffer with one changed byte,
   and a third stop at which nothing changed. A record written to a file
   by the tests is read back with -f as struct record. */
#include <string.h>

struct point {
  short x;
  short y;
};

struct record {
  char tag;             /* then a hole */
  int count;
  unsigned ready : 1;   /* two bit-fields in one byte */
  signed level : 5;
  struct point at[3];   /* an array of structs */
  double weight;
};

struct record rec;
unsigned char buf[40];

void stop_here(void) {}

int main(void) {
  rec.tag = 'R';
  rec.count = 7;
  rec.ready = 1;
  rec.level = 3;
  rec.at[0].x = 1;
  rec.at[1].x = 2;
  rec.at[2].y = 3;
  rec.weight = 0.5;
  for (int i = 0; i < 40; ++i) buf[i] = (unsigned char)i;
  stop_here();
  rec.count = 8;
  rec.level = -2;
  rec.at[1].y = 300;
  rec.at[2].y = 4;
  ((unsigned char *)&rec)[1] = 0xAA;  /* the hole after tag */
  buf[5] = 0xFF;
  buf[17] = 0xFE;
  buf[18] = 0xFD;
  stop_here();
  stop_here();
  return 0;
}
