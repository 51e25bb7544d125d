// SPDX-License-Identifier: MIT
// The tests' call with a run-time change list (tests/support/change_call): every
// way of making it passes the same arguments and so draws the same bytes.
// libffi, which knows the calling convention, is the reference; the
// prepared argument block (x86-64 System V) must match it on lists that
// end in the registers, that cross into the stack, that stay on the
// caller's stack or need a stack of their own, and that need more stack
// than a thread starts with.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capture.hpp"
#include "plain_model.h"
#include "scribyte.h"

extern "C" {
#include "change_call.h"
}

namespace {

using scribyte_test::capture_stdout;

using Call = int (*)(change_call_target, const void *, int, int, int,
                     const change_pair *, size_t);

struct Way {
  const char *name;
  Call call;
};

std::vector<Way> ways() {
  std::vector<Way> w = {{"ffi", change_call_ffi}, {"chosen", change_call_to}};
#if CHANGE_CALL_BLOCK
  w.push_back({"block", change_call_block});
#endif
  return w;
}

const char *const kAttrs[] = {"\033[7m", "\033[0;32m", "", "\033[1;31m",
                              "\033[38;2;255;128;0;48;2;0;0;64m"};

// A dump of `len` bytes with `count` pairs, the i-th met at byte
// first + i * step (the last one's offset never met).
struct List {
  std::vector<unsigned char> bytes;
  int len = 0;
  int width = 16;
  int mark = SCRIBYTE_NO_MARK;
  std::vector<change_pair> pairs;
};

List make_list(size_t count, int first = 0, int step = 1, int width = 16) {
  List l;
  l.width = width;
  l.len = static_cast<int>(first + count * step + 3);
  l.bytes.resize(static_cast<size_t>(l.len));
  for (size_t i = 0; i < l.bytes.size(); ++i)
    l.bytes[i] = static_cast<unsigned char>(i * 131 + 7);
  if (count > 0) l.mark = first;
  for (size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    l.pairs.push_back({kAttrs[i % 5],
                       last ? -1 : static_cast<int>(first + (i + 1) * step)});
  }
  return l;
}

std::string draw(const Way &way, change_call_target fn, const List &l,
                 int *err) {
  return capture_stdout([&] {
    *err = way.call(fn, l.bytes.data(), l.len, l.width, l.mark, l.pairs.data(),
                    l.pairs.size());
  });
}

struct Shape {
  const char *name;
  size_t count;
  int first, step;
};

// Four named arguments fill four of the six argument registers, so the
// first pair ends the registers and the second is the first on the stack;
// 1025 pairs are the most the block copies onto the caller's stack.
const Shape kShapes[] = {
    {"empty", 0, 0, 1},
    {"one_pair_in_registers", 1, 3, 1},
    {"first_pair_on_the_stack", 2, 0, 5},
    {"three_pairs", 3, 1, 7},
    {"sixteen_pairs", 16, 0, 3},
    {"most_on_the_callers_stack", 1025, 0, 1},
    {"fewest_on_a_stack_of_its_own", 1026, 0, 1},
    {"a_change_at_every_byte", 150000, 0, 1},
    {"sparse_over_many_rows", 120000, 5, 9},
};

class ChangeCallShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(ChangeCallShapes, EveryWayDrawsWhatTheModelDraws) {
  const List l = make_list(GetParam().count, GetParam().first,
                           GetParam().step);
  int err = -1;
  const std::string model = draw(ways()[0], plain_scribyte, l, &err);
  ASSERT_EQ(err, 0);
  for (const Way &way : ways()) {
    const std::string got = draw(way, scribyte, l, &err);
    EXPECT_EQ(err, 0) << way.name;
    EXPECT_TRUE(got == model) << way.name << ": " << got.size()
                              << " bytes, the model " << model.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ChangeCallShapes, ::testing::ValuesIn(kShapes),
    [](const ::testing::TestParamInfo<Shape> &info) { return info.param.name; });

// 700,000 pairs are 11 MB of stack arguments, more than the 8 MiB a thread
// starts with: libffi runs the call on a thread of its own, the block on a
// stack of its own that is not kept.
TEST(ChangeCall, AListLargerThanAThreadsStack) {
  const List l = make_list(700000, 0, 1, 64);
  int ffi_err = -1;
  const std::string ffi = draw(ways()[0], scribyte, l, &ffi_err);
  ASSERT_EQ(ffi_err, 0);
  ASSERT_GT(ffi.size(), 700000u * 30);
  for (const Way &way : ways()) {
    int err = -1;
    EXPECT_TRUE(draw(way, scribyte, l, &err) == ffi) << way.name;
    EXPECT_EQ(err, 0) << way.name;
  }
}

// A function called as scribyte() that reads its arguments itself, into
// the Seen its first argument points at: the pairs must come out exactly
// as they went in, and the stack it runs on must be aligned as a call's
// stack is. That is checked by what the ABI promises the compiler: a
// local of 16-byte alignment is placed without realigning the frame where
// the ABI keeps the stack at 16 bytes (x86-64, AArch64), so a stack the
// call left misaligned shows in its address; where the ABI promises less
// (i686's 4 of old, armhf's and s390x's 8), the compiler realigns it and
// the frame itself may sit at any multiple of the smaller alignment.
struct Seen {
  std::vector<change_pair> pairs;
  bool aligned = true;
};

int record(const void *buf, int count, int, int mark, ...) {
  Seen *seen = static_cast<Seen *>(const_cast<void *>(buf));
  alignas(16) volatile char probe[16] = {};
  seen->aligned = seen->aligned && reinterpret_cast<uintptr_t>(&probe[0]) % 16 == 0;
  va_list args;
  va_start(args, mark);
  for (int i = 0; i < count; ++i) {
    const char *attr = va_arg(args, const char *);
    const int next = va_arg(args, int);
    seen->pairs.push_back({attr, next});
  }
  va_end(args);
  return 0;
}

TEST(ChangeCall, PassesEveryPairAsItIs) {
  for (size_t count : {0u, 1u, 2u, 3u, 1025u, 1026u, 200001u}) {
    List l = make_list(count, 0, 1);
    for (size_t i = 0; i < count; ++i)
      l.pairs[i].next = static_cast<int>(i * 2654435761u);  // every bit
    for (const Way &way : ways()) {
      Seen s;
      EXPECT_EQ(way.call(record, &s, static_cast<int>(count), 0, 0,
                         l.pairs.data(), count),
                0);
      ASSERT_EQ(s.pairs.size(), count) << way.name;
      for (size_t i = 0; i < count; ++i) {
        if (s.pairs[i].attr != l.pairs[i].attr ||
            s.pairs[i].next != l.pairs[i].next) {
          ADD_FAILURE() << way.name << ", " << count << " pairs: pair " << i
                        << " differs";
          break;
        }
      }
      EXPECT_TRUE(s.aligned) << way.name << ", " << count << " pairs";
    }
  }
}

// A call made from within a call (here: from the called function) cannot
// use the stack the outer call runs on.
const List *inner_list;
std::string inner_model;

int nested(const void *buf, int len, int width, int mark, ...) {
  for (const Way &way : ways()) {
    int err = -1;
    const std::string got = draw(way, scribyte, *inner_list, &err);
    EXPECT_EQ(err, 0) << way.name;
    EXPECT_TRUE(got == inner_model) << "nested, " << way.name;
  }
  va_list args;
  va_start(args, mark);
  const int result = plain_vscribyte(buf, len, width, mark, args);
  va_end(args);
  return result;
}

TEST(ChangeCall, ACallWithinACall) {
  const List outer = make_list(30000, 0, 1);
  const List inner = make_list(20000, 2, 3);
  inner_list = &inner;
  int err = -1;
  inner_model = draw(ways()[0], plain_scribyte, inner, &err);
  const std::string outer_model = draw(ways()[0], plain_scribyte, outer, &err);
  for (const Way &way : ways()) {
    EXPECT_TRUE(draw(way, nested, outer, &err) == outer_model) << way.name;
    EXPECT_EQ(err, 0) << way.name;
  }
}

// Each thread has a stack of its own for long lists: calls from several
// threads at once pass every thread's pairs as they are.
TEST(ChangeCall, ThreadsAtOnce) {
  const List l = make_list(50000, 1, 2);
  const int count = static_cast<int>(l.pairs.size());
  std::vector<int> good(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        Seen s;
        const int err = change_call_to(record, &s, count, 0, 0,
                                       l.pairs.data(), l.pairs.size());
        bool same = err == 0 && s.aligned && s.pairs.size() == l.pairs.size();
        for (size_t i = 0; same && i < l.pairs.size(); ++i)
          same = s.pairs[i].attr == l.pairs[i].attr &&
                 s.pairs[i].next == l.pairs[i].next;
        good[t] += same;
      }
    });
  }
  for (auto &t : threads) t.join();
  for (size_t t = 0; t < good.size(); ++t) EXPECT_EQ(good[t], 5) << "thread " << t;
}

}  // namespace
