// SPDX-License-Identifier: MIT
// The C++ program the debugger commands are tried on: a diamond whose
// shared virtual base is one object, and the same class in memory that
// no constructor has run on, whose vtable pointer is garbage.
#include <string.h>

struct Root {
  int root;
};

struct Left : virtual Root {
  short left;
};

struct Right : virtual Root {
  char right;
};

struct Diamond : Left, Right {
  int own;
};

Diamond diamond;
alignas(Diamond) unsigned char raw[sizeof(Diamond)];

void stop_here() {}

int main() {
  diamond.root = 0x11111111;
  diamond.left = 0x2222;
  diamond.right = 'R';
  diamond.own = 0x44444444;
  memset(raw, 0xee, sizeof raw);  // a vtable pointer that points nowhere
  stop_here();
  return 0;
}
