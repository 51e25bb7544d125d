// SPDX-License-Identifier: MIT
// Passes a fixed array of change-list pairs to scribyte() or the plain
// model as real variable arguments: attr[0], next[0], attr[1], next[1]...
//
// The function reads only the pairs it meets, so a test can always pass
// the whole array, with the last pair's offset never met, whatever list
// it means.
#ifndef SCRIBYTE_TEST_PAIRS_HPP
#define SCRIBYTE_TEST_PAIRS_HPP

#include <cstddef>
#include <tuple>
#include <utility>

namespace scribyte_test {

struct Pair {
  const char *attr;
  int next;
};

using DumpFunction = int (*)(const void *, int, int, int, ...);

namespace detail {
template <std::size_t... I>
int call_with_pairs(DumpFunction fn, const void *buf, int len, int width,
                    int mark, const Pair *pairs, std::index_sequence<I...>) {
  return std::apply(
      [&](auto... args) { return fn(buf, len, width, mark, args...); },
      std::tuple_cat(std::make_tuple(pairs[I].attr, pairs[I].next)...));
}
}  // namespace detail

// Calls fn(buf, len, width, mark, ...) with the N pairs at `pairs`.
template <std::size_t N>
int call_with_pairs(DumpFunction fn, const void *buf, int len, int width,
                    int mark, const Pair *pairs) {
  return detail::call_with_pairs(fn, buf, len, width, mark, pairs,
                                 std::make_index_sequence<N>());
}

}  // namespace scribyte_test

#endif
