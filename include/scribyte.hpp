// scribyte.hpp: a header-only C++ wrapper over scribyte(), C++17 and later.
//
//     #include <scribyte.hpp>
//
//     std::vector<unsigned char> packet = ...;
//     scribe::dump(packet, 16);                          // default colours
//     scribe::dump(packet, 16, scribe::run{4, "\033[7m"},   // 4..7 reversed
//                              scribe::run{8, SCRIBYTE_DEFAULT_ATTR});
//
// A run says: from this offset on, draw with this attribute string. The
// runs become the change list of one scribyte() call, passed as real
// variable arguments (their number is known at compile time), and the
// list is terminated here, so a caller cannot leave it open. Bytes before
// the first run are drawn in SCRIBYTE_DEFAULT_ATTR.
//
// Refused with an exception before anything is written:
//   - more bytes than an int counts           std::length_error
//   - a width below 1                         std::invalid_argument
//   - a null pointer with a non-zero size     std::invalid_argument
//   - a negative run offset                   std::invalid_argument
//   - run offsets that do not increase        std::invalid_argument
// A run whose offset is at or past the size is accepted and never met:
// it, and the runs after it, draw nothing.
//
// The attribute strings are written out unchanged in front of every cell
// of their run; a null one draws as the empty string. They must stay
// alive for the call, which they do when they are literals.
#ifndef SCRIBYTE_HPP
#define SCRIBYTE_HPP

#include <array>
#include <climits>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "scribyte.h"

namespace scribe {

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

template <typename... Runs>
void dump(const void *data, std::size_t size, int width, const Runs &...runs) {
  if (size > static_cast<std::size_t>(INT_MAX))
    throw std::length_error("scribe::dump: " + std::to_string(size) +
                            " bytes, more than the " +
                            std::to_string(INT_MAX) +
                            " that one dump can count");
  if (width < 1)
    throw std::invalid_argument("scribe::dump: width " +
                                std::to_string(width) + " is below 1");
  if (data == nullptr && size != 0)
    throw std::invalid_argument("scribe::dump: null data with size " +
                                std::to_string(size));

  constexpr std::size_t n = sizeof...(Runs);
  if constexpr (n == 0) {
    ::scribyte(data, static_cast<int>(size), width, SCRIBYTE_NO_MARK);
  } else {
    const std::array<run, n> given{runs...};
    for (std::size_t i = 1; i < n; ++i) {
      if (given[i].offset <= given[i - 1].offset)
        throw std::invalid_argument(
            "scribe::dump: run " + std::to_string(i) + " at offset " +
            std::to_string(given[i].offset) + " does not follow run " +
            std::to_string(i - 1) + " at offset " +
            std::to_string(given[i - 1].offset) +
            "; offsets must increase");
    }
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

}  // namespace scribe

#endif  // SCRIBYTE_HPP
