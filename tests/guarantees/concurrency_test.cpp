// SPDX-License-Identifier: MIT
// Eight threads dump at once into one standard output, a pipe. Each call takes
// the stream's lock once, so the stream must be exactly a sequence of
// whole dumps, each equal to the plain model's output for its thread's
// call, with every thread's own output in the order it wrote it. Built
// with ThreadSanitizer, the same run also shows the library races on
// nothing.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capture.hpp"
#include "plain_model.h"
#include "draw_cases.hpp"
#include "scribyte.h"
#include "scribyte_draw.h"

namespace {

using scribyte_test::capture_stdout;

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// One thread's call. Its dump is larger than the library's stack buffer,
// so it reaches the stream in several writes that must stay together.
struct Job {
  std::vector<unsigned char> bytes;
  int width;
  int mark;
  std::string attr;
  int next;
  std::string marker;  // a line the thread prints between its dumps

  int draw(int (*f)(const void *, int, int, int, ...)) const {
    return f(bytes.data(), static_cast<int>(bytes.size()), width, mark,
             attr.c_str(), next, "", -1);
  }
};

Job make_job(int t) {
  Job job;
  job.bytes.resize(1200 + 97 * t);
  // Every thread's first byte differs, so no dump is a prefix of another.
  for (size_t i = 0; i < job.bytes.size(); ++i)
    job.bytes[i] = static_cast<unsigned char>(t * 31 + i * 13);
  job.width = 8 + t;
  job.mark = 5 * t;
  job.attr = "\033[3" + std::to_string(t % 8) + ";4" + std::to_string(7 - t % 8) + "m";
  job.next = 400 + 50 * t;
  job.marker = "[thread " + std::to_string(t) + "]\n";
  return job;
}

// Runs `body` with stdout pointed at a pipe, and returns what came out of
// the pipe. The stream has a fixed buffer set before any thread starts, so
// the C library allocates nothing while the threads write: its own stream
// lock, which ThreadSanitizer cannot see, then guards nothing but bytes
// in that buffer, and every other access the sanitizer checks is ours.
template <typename F>
std::string through_pipe(F &&body) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  FILE *stream = fdopen(fds[1], "w");
  if (stream == nullptr) std::abort();
  std::vector<char> buffer(1 << 16);
  if (setvbuf(stream, buffer.data(), _IOFBF, buffer.size()) != 0) std::abort();

  std::string got;
  std::thread reader([&] { got = scribyte_test::read_until_end(fds[0]); });
  FILE *saved = stdout;
  stdout = stream;
  body();
  stdout = saved;
  std::fclose(stream);  // flushes, then closes the pipe: the reader ends
  reader.join();
  close(fds[0]);
  return got;
}

// Splits `stream` into whole pieces of the expected kinds and returns, per
// thread, the sequence it found ('D' for a dump, 'M' for a marker line).
// Fails at the first byte that starts no expected piece.
bool split(const std::string &stream, const std::vector<std::string> &dumps,
           const std::vector<std::string> &markers,
           std::vector<std::string> *found, size_t *bad_at) {
  found->assign(dumps.size(), "");
  size_t at = 0;
  while (at < stream.size()) {
    bool matched = false;
    for (size_t t = 0; t < dumps.size() && !matched; ++t) {
      for (const auto &[piece, kind] :
           {std::pair{&dumps[t], 'D'}, std::pair{&markers[t], 'M'}}) {
        if (stream.compare(at, piece->size(), *piece) == 0) {
          (*found)[t] += kind;
          at += piece->size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) {
      *bad_at = at;
      return false;
    }
  }
  return true;
}

// Each thread's output is kRounds times its dump, then its marker line:
// the stream must be made of those pieces whole, every thread's in the
// order it wrote them.
void expect_whole_and_in_order(const std::string &stream,
                               const std::vector<std::string> &dumps,
                               const std::vector<std::string> &markers) {
  std::vector<std::string> found;
  size_t bad_at = 0;
  ASSERT_TRUE(split(stream, dumps, markers, &found, &bad_at))
      << "at byte " << bad_at << " the stream holds no whole dump or line: "
      << scribyte_test::escaped(stream.substr(bad_at, 200));
  std::string alternating;
  for (int round = 0; round < kRounds; ++round) alternating += "DM";
  for (size_t t = 0; t < found.size(); ++t)
    EXPECT_EQ(alternating, found[t]) << "thread " << t;
}

// Runs body(t) for t = 0 .. kThreads - 1, each on a thread of its own,
// all of them let go at once.
template <typename F>
void on_every_thread(F &&body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      body(t);
    });
  }
  for (std::thread &thread : threads) thread.join();
}

TEST(Concurrency, EightThreadsEachGetTheirDumpsWholeAndInOrder) {
  std::vector<Job> jobs;
  std::vector<std::string> dumps, markers;
  for (int t = 0; t < kThreads; ++t) {
    jobs.push_back(make_job(t));
    dumps.push_back(capture_stdout([&] { jobs[t].draw(plain_scribyte); }));
    markers.push_back(jobs[t].marker);
  }

  std::atomic<int> failures{0};
  const std::string stream = through_pipe([&] {
    on_every_thread([&](int t) {
      for (int round = 0; round < kRounds; ++round) {
        if (jobs[t].draw(scribyte) != 0) failures.fetch_add(1);
        std::fputs(jobs[t].marker.c_str(), stdout);
      }
    });
  });
  EXPECT_EQ(0, failures.load()) << "a call returned other than 0";

  size_t expected_size = 0;
  for (int t = 0; t < kThreads; ++t)
    expected_size += kRounds * (dumps[t].size() + markers[t].size());
  EXPECT_EQ(expected_size, stream.size());

  expect_whole_and_in_order(stream, dumps, markers);
}

// The draw library from eight threads at once: into one stream, where
// each call takes the stream's lock once, so its output stays whole; and
// each thread window by window through its own state into its own string,
// which must equal its one call.
TEST(Concurrency, DrawLibraryFromEightThreads) {
  scribyte_test::DrawGenerator gen(17);
  std::vector<scribyte_test::DrawCase> cases;
  std::vector<scribyte_options> options;
  std::vector<std::string> dumps, markers;
  for (int t = 0; t < kThreads; ++t) {
    cases.push_back(gen.make(8 + t, 3000 + 101 * static_cast<size_t>(t), t % 2 == 0));
    cases.back().bytes[0] = static_cast<unsigned char>(t);  // no dump is another's prefix
    options.push_back(t % 3 == 2 ? scribyte_test::moves_options(cases.back())
                                 : scribyte_test::lines_options(cases.back(),
                                                                t % 3 == 1 ? SCRIBYTE_SQUEEZE : 0));
    dumps.push_back(scribyte_test::draw_one(options.back(), cases.back()));
    markers.push_back("[thread " + std::to_string(t) + "]\n");
  }

  std::atomic<int> failures{0};
  const std::string stream = through_pipe([&] {
    on_every_thread([&](int t) {
      const scribyte_test::DrawCase &c = cases[static_cast<size_t>(t)];
      const scribyte_options &o = options[static_cast<size_t>(t)];
      for (int round = 0; round < kRounds; ++round) {
        scribyte_sink sink = scribyte_to_stream(stdout);
        if (scribyte_draw(&o, c.bytes.data(), c.bytes.size(), c.runs.data(),
                          c.runs.size(), &sink) != 0)
          failures.fetch_add(1);
        std::fputs(markers[static_cast<size_t>(t)].c_str(), stdout);
        if (round % 8 == 0) {
          const size_t w = static_cast<size_t>(c.width);
          const std::vector<size_t> cuts = {w * 10, w * 10, w * 57, w * 200};
          if (scribyte_test::draw_windows(o, c, cuts) != dumps[static_cast<size_t>(t)])
            failures.fetch_add(1);
        }
      }
    });
  });
  EXPECT_EQ(0, failures.load()) << "a call failed or its windows differed";

  expect_whole_and_in_order(stream, dumps, markers);
}

}  // namespace
