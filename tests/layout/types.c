/* SPDX-License-Identifier: MIT */
/* A program that holds one object of each type of types.h, so that its
   debug information describes them all. */
#include "types.h"

struct point point_object;
union word word_object;
struct sample sample_object;
struct crowd crowd_object;
struct flags flags_object;
struct grid grid_object;
struct deep deep_object;
struct packed packed_object;
struct anon anon_object;
struct paint paint_object;
struct message *message_object;
struct zero zero_object;
struct node node_object;
struct matrix matrix_object;
pair_t pair_object;
struct wrap wrap_object;

int main(void) { return 0; }

/* Only declared: an incomplete type. */
struct opaque;
struct opaque *opaque_pointer;
