// SPDX-License-Identifier: MIT
// scribyte.hpp: a header-only C++ wrapper over scribyte() and the draw
// library, C++17 and later.
//
//     #include <scribyte.hpp>
//
//     std::vector<unsigned char> packet = ...;
//     scribe::dump(packet, 16);                          // default colours
//     scribe::dump(packet, 16, scribe::run{4, "\033[7m"},   // 4..7 reversed
//                              scribe::run{8, SCRIBYTE_DEFAULT_ATTR});
//     scribe::dump("GET /", 16);                         // a literal's 5 bytes
//
//     std::string text = scribe::lines(packet, {16});    // lines, in colour
//     std::string log = scribe::lines(packet, {16, false, true, 0x1000});
//                       // plain, squeezed, the first byte shown as 0x1000
//
// A run says: from this offset on, draw with this attribute string. The
// runs become the change list of one scribyte() call, passed as real
// variable arguments (their number is known at compile time), and the
// list is terminated here, so a caller cannot leave it open. Bytes before
// the first run are drawn in SCRIBYTE_DEFAULT_ATTR.
//
// The bytes are a pointer and a size; any contiguous container of bytes
// (data() and size(): std::string_view, std::string, std::vector,
// std::array, std::span of char, signed char, unsigned char, std::byte);
// or an array of bytes: all its N bytes, but for an array of const char
// that ends in a NUL, which is taken as a string literal: its N - 1 bytes,
// NULs inside included ("a\0b" is 3 bytes).
//
// dump() writes scribyte()'s cursor moves to standard output (a VT100-family
// terminal). lines() returns the dump as lines, one a row, which show what
// a terminal shows for the moves, for logs, files, pipes and consoles that
// are not terminals; its strings must then be SGR sequences only. lines()
// is drawn by libscribyte-draw: link scribyte::draw (CMake) or
// scribyte-draw (pkg-config) besides.
//
// Refused with an exception before anything is written:
//   - dump(): more bytes than an int counts   std::length_error
//   - lines(): a last offset past 64 bits     std::overflow_error
//   - a width below 1                         std::invalid_argument
//   - a null pointer with a non-zero size     std::invalid_argument
//   - a negative run offset                   std::invalid_argument
//   - run offsets that do not increase        std::invalid_argument
//   - lines(): a string not made of SGR       std::invalid_argument
// A run whose offset is at or past the size is accepted and never met:
// it, and the runs after it, draw nothing. lines() throws std::bad_alloc
// when its string cannot grow.
//
// The attribute strings are written out unchanged in front of the cells of
// their run; a null one draws as the empty string. They must stay alive
// for the call, which they do when they are literals.
#ifndef SCRIBYTE_HPP
#define SCRIBYTE_HPP

#if __cplusplus < 201703L
#error "scribyte.hpp needs C++17 or later (compile with -std=c++17)"
#else

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "scribyte.h"
#include "scribyte_draw.h"

namespace scribe {

// How lines() draws: bytes a row, colour or plain, squeezed ("*" for rows
// equal to the row before; the last row is always shown), and the offset
// shown for the first byte.
struct lines_options {
  int width = 16;
  bool colour = true;
  bool squeeze = false;
  std::uint64_t offset = 0;
};

// From `offset` on (counted from 0 at the first byte), draw with `attr`.
struct run {
  std::size_t offset;
  const char *attr;

  // Any integer offset; a negative one is refused, not wrapped round.
  template <typename Offset,
            typename = std::enable_if_t<std::is_integral_v<Offset> &&
                                        !std::is_same_v<Offset, bool>>>
  constexpr run(Offset at, const char *attributes)
      : offset(checked_offset(at)), attr(attributes) {}

 private:
  template <typename Offset>
  static constexpr std::size_t checked_offset(Offset at) {
    if constexpr (std::is_signed_v<Offset>) {
      if (at < 0)
        throw std::invalid_argument("scribe::run: negative offset " +
                                    std::to_string(at));
    }
    return static_cast<std::size_t>(at);
  }
};

namespace detail {

template <typename T>
struct is_byte : std::false_type {};
template <> struct is_byte<char> : std::true_type {};
template <> struct is_byte<signed char> : std::true_type {};
template <> struct is_byte<unsigned char> : std::true_type {};
template <> struct is_byte<std::byte> : std::true_type {};
#if defined(__cpp_char8_t)
template <> struct is_byte<char8_t> : std::true_type {};
#endif

// A contiguous sequence of bytes: data() yields a pointer to a byte type
// and size() a count. Containers of wider elements are not bytes: their
// size() counts elements.
template <typename B>
auto byte_range_test(int)
    -> std::bool_constant<
        std::is_pointer_v<decltype(std::declval<const B &>().data())> &&
        is_byte<std::remove_cv_t<std::remove_pointer_t<
            decltype(std::declval<const B &>().data())>>>::value &&
        std::is_integral_v<decltype(std::declval<const B &>().size())>>;
template <typename B>
std::false_type byte_range_test(...);
template <typename B>
inline constexpr bool is_byte_range = decltype(byte_range_test<B>(0))::value;

template <typename... Runs>
inline constexpr bool all_runs = (std::is_same_v<Runs, run> && ...);

// The change list in the form the C call takes: offsets as int, with an
// offset at or past the size turned into -1, which is never met. Offsets
// increase, so once one is turned, no later pair is read anyway.
template <std::size_t N>
struct changes {
  int offset[N + 1];  // offset[i] is where run i starts; offset[N] is -1
  const char *attr[N];

  // The k-th variable argument: attr[0], offset[1], attr[1], ... offset[N].
  template <std::size_t K>
  auto arg() const {
    if constexpr (K % 2 == 0)
      return attr[K / 2];
    else
      return offset[K / 2 + 1];
  }
};

template <std::size_t N, std::size_t... K>
void call(const void *data, int size, int width, const changes<N> &list,
          std::index_sequence<K...>) {
  ::scribyte(data, size, width, list.offset[0], list.template arg<K>()...);
}

// The arguments both forms check alike.
template <std::size_t N>
void check(const char *who, const void *data, std::size_t size, int width,
           const std::array<run, N> &given) {
  if (width < 1)
    throw std::invalid_argument(std::string(who) + ": width " +
                                std::to_string(width) + " is below 1");
  if (data == nullptr && size != 0)
    throw std::invalid_argument(std::string(who) + ": null data with size " +
                                std::to_string(size));
  for (std::size_t i = 1; i < N; ++i) {
    if (given[i].offset <= given[i - 1].offset)
      throw std::invalid_argument(
          std::string(who) + ": run " + std::to_string(i) + " at offset " +
          std::to_string(given[i].offset) + " does not follow run " +
          std::to_string(i - 1) + " at offset " +
          std::to_string(given[i - 1].offset) + "; offsets must increase");
  }
}

template <typename... Runs>
void dump(const void *data, std::size_t size, int width, const Runs &...runs) {
  if (size > static_cast<std::size_t>(INT_MAX))
    throw std::length_error("scribe::dump: " + std::to_string(size) +
                            " bytes, more than the " +
                            std::to_string(INT_MAX) +
                            " that one dump can count");
  constexpr std::size_t n = sizeof...(Runs);
  const std::array<run, n> given{runs...};
  check("scribe::dump", data, size, width, given);

  if constexpr (n == 0) {
    ::scribyte(data, static_cast<int>(size), width, SCRIBYTE_NO_MARK);
  } else {
    changes<n> list{};
    for (std::size_t i = 0; i < n; ++i) {
      list.offset[i] = given[i].offset < size
                           ? static_cast<int>(given[i].offset)
                           : SCRIBYTE_NO_MARK;
      list.attr[i] = given[i].attr != nullptr ? given[i].attr : "";
    }
    // The last pair carries an offset that is never met: the last run
    // lasts to the end and no pair past the list is read.
    list.offset[n] = SCRIBYTE_NO_MARK;
    call(data, static_cast<int>(size), width, list,
         std::make_index_sequence<2 * n>{});
  }
}

// Appends to a std::string for the draw library, which must not see an
// exception: a failed allocation ends the call with ENOMEM.
inline int append(void *ctx, const char *bytes, std::size_t n) {
  try {
    static_cast<std::string *>(ctx)->append(bytes, n);
    return 0;
  } catch (const std::bad_alloc &) {
    return ENOMEM;
  }
}

template <typename... Runs>
std::string lines(const void *data, std::size_t size, const lines_options &o,
                  const Runs &...runs) {
  constexpr std::size_t n = sizeof...(Runs);
  const std::array<run, n> given{runs...};
  check("scribe::lines", data, size, o.width, given);
  if (size != 0 && size - 1 > UINT64_MAX - o.offset)
    throw std::overflow_error("scribe::lines: " + std::to_string(size) +
                              " bytes from offset " + std::to_string(o.offset) +
                              " pass 2^64 - 1");
  std::array<scribyte_run, n + 1> list{};  // never empty
  for (std::size_t i = 0; i < n; ++i)
    list[i] = scribyte_run{given[i].offset, given[i].attr != nullptr ? given[i].attr : ""};
  const scribyte_options options{
      o.width, SCRIBYTE_LINES,
      (o.colour ? 0u : SCRIBYTE_PLAIN) | (o.squeeze ? SCRIBYTE_SQUEEZE : 0u),
      o.offset};
  std::string out;
  scribyte_sink sink = scribyte_to_callback(append, &out);
  const int result = scribyte_draw(&options, data, size, list.data(), n, &sink);
  if (result == ENOMEM) throw std::bad_alloc();
  if (result == EINVAL)
    throw std::invalid_argument(
        "scribe::lines: an attribute string is not made of SGR sequences "
        "(ESC [ parameters m) alone");
  if (result == EOVERFLOW)
    throw std::overflow_error("scribe::lines: the offsets pass 2^64 - 1");
  return out;
}

// The bytes of an array: all of them, or a string literal's without its
// terminating NUL.
template <typename A, std::size_t N>
constexpr std::size_t array_size(A (&bytes)[N]) {
  if constexpr (std::is_same_v<A, const char>)
    return bytes[N - 1] == '\0' ? N - 1 : N;
  else
    return N;
}

template <typename A>
inline constexpr bool is_byte_array = is_byte<std::remove_cv_t<A>>::value;

}  // namespace detail

// Draws `size` bytes at `data`, `width` bytes a row, on standard output,
// with the runs' attributes. Nothing is flushed and no line feed follows
// the last row.
template <typename... Runs,
          typename = std::enable_if_t<detail::all_runs<Runs...>>>
void dump(const void *data, std::size_t size, int width, const Runs &...runs) {
  detail::dump(data, size, width, runs...);
}

// The same for any contiguous bytes with data() and size():
// std::string_view, std::string, std::vector, std::array, std::span of
// char, signed char, unsigned char or std::byte.
template <typename Bytes, typename... Runs,
          typename = std::enable_if_t<detail::is_byte_range<Bytes> &&
                                      detail::all_runs<Runs...>>>
void dump(const Bytes &bytes, int width, const Runs &...runs) {
  detail::dump(static_cast<const void *>(bytes.data()),
               static_cast<std::size_t>(bytes.size()), width, runs...);
}

// The same for an array of bytes; a string literal without its NUL.
template <typename A, std::size_t N, typename... Runs,
          typename = std::enable_if_t<detail::is_byte_array<A> &&
                                      detail::all_runs<Runs...>>>
void dump(A (&bytes)[N], int width, const Runs &...runs) {
  detail::dump(static_cast<const void *>(bytes), detail::array_size(bytes),
               width, runs...);
}

// The dump as lines, one a row, each ending in a line feed; nothing for
// no bytes.
template <typename... Runs,
          typename = std::enable_if_t<detail::all_runs<Runs...>>>
std::string lines(const void *data, std::size_t size, const lines_options &options,
                  const Runs &...runs) {
  return detail::lines(data, size, options, runs...);
}

template <typename Bytes, typename... Runs,
          typename = std::enable_if_t<detail::is_byte_range<Bytes> &&
                                      detail::all_runs<Runs...>>>
std::string lines(const Bytes &bytes, const lines_options &options,
                  const Runs &...runs) {
  return detail::lines(static_cast<const void *>(bytes.data()),
                       static_cast<std::size_t>(bytes.size()), options, runs...);
}

template <typename A, std::size_t N, typename... Runs,
          typename = std::enable_if_t<detail::is_byte_array<A> &&
                                      detail::all_runs<Runs...>>>
std::string lines(A (&bytes)[N], const lines_options &options, const Runs &...runs) {
  return detail::lines(static_cast<const void *>(bytes), detail::array_size(bytes),
                       options, runs...);
}

}  // namespace scribe

#endif  // C++17
#endif  // SCRIBYTE_HPP
