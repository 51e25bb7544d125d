// SPDX-License-Identifier: MIT
// A program that holds one object of each type of classes.hpp.
#include "classes.hpp"

geo::Shape::~Shape() {}
int Counter::instances;

Base base_object;
geo::Vec vec_object;
geo::Shape shape_object;
geo::inner::Tag tag_object;
Multi multi_object;
Derived derived_object;
Counter counter_object;
Device device_object;
Shared shared_object;

int main() { return 0; }
