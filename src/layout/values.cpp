// SPDX-License-Identifier: MIT
// A field's value from its bytes, written as C writes constants: integers
// in decimal, characters as their code and the character, floating point
// as the shortest text that reads back the same, enumerators by name,
// pointers in hexadecimal, arrays in braces and arrays of characters as
// strings.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model.hpp"

namespace scribyte_engine {

// Arrays show at most this many elements, then "...".
static const uint64_t ELEMENTS = 200;

// Takes the bytes most significant first, whichever end they start from: 34 12 in little-endian
// order gives 0x1234. At most 8 bytes are read, and a longer little-endian value would lose its
// low ones, so callers that use the result pass 8 or fewer.
static uint64_t read_unsigned(const unsigned char *bytes, uint64_t size,
                                       bool big_endian) {
  uint64_t value = 0;
  for (uint64_t i = 0; i < size && i < 8; ++i) {
    unsigned char b = big_endian ? bytes[i] : bytes[size - 1 - i];
    value = (value << 8) | b;
  }
  return value;
}

static std::string decimal(uint64_t value, bool negative) {
  char digits[24];
  size_t n = 0;
  // Digits come out lowest first and are then copied in reverse. The loop runs at least once, so 0
  // gives "0". The largest 64-bit value has 20 digits, which fit.
  do {
    digits[n++] = char('0' + int(value % 10));
    value /= 10;
  } while (value);
  std::string text = negative ? "-" : "";
  while (n) text += digits[--n];
  return text;
}

// Cuts value to its low bits, then reads them as two's complement if is_signed. With 8 bits, 0xFE
// is 254, its top bit is set, and 256 - 254 gives "-2".
static std::string integer(uint64_t value, unsigned bits, bool is_signed) {
  if (bits < 64) value &= (((uint64_t)1) << bits) - 1;
  if (is_signed && bits && (value >> (bits - 1)) & 1) {
    // A shift by 64 is undefined, so the full width is negated as unsigned instead. That also
    // gives the right magnitude for the smallest 64-bit number, which has no positive counterpart.
    uint64_t magnitude = bits < 64 ? ((((uint64_t)1) << bits) - value) : -value;
    return decimal(magnitude, true);
  }
  return decimal(value, false);
}

static std::string escaped(unsigned char c, char quote) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    case '\\': return "\\\\";
    default: break;
  }
  // Escapes just the quote that encloses the text: a double quote stays plain inside single ones.
  if (c == (unsigned char)quote) return std::string("\\") + quote;
  if (c >= 0x20 && c < 0x7f) return std::string(1, char(c));
  char text[8];
  // Three octal digits are the most an escape can have, so a digit that follows in a string is not
  // read as part of it: byte 1 and then '2' give \0012.
  std::snprintf(text, sizeof text, "\\%03o", c);
  return text;
}

template <class T>
static std::string shortest(T value, const char *format, int most) {
  // NaN never equals itself, so the read-back test below could not recognise it.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  // Adds a digit at a time until the text reads back as the same value, or until most is reached.
  // The double 0.5 needs one digit.
  for (int digits = 1; digits <= most; ++digits) {
    std::snprintf(text, sizeof text, format, digits, value);
    T back;
    if (sizeof(T) == sizeof(float)) back = T(std::strtof(text, nullptr));
    else if (sizeof(T) == sizeof(double)) back = T(std::strtod(text, nullptr));
    else back = T(std::strtold(text, nullptr));
    if (back == value) break;
  }
  return text;
}

static std::string floating(const unsigned char *bytes, uint64_t size, bool big_endian) {
  unsigned char copy[16] = {0};
  if (size > sizeof copy) return "";
  for (uint64_t i = 0; i < size; ++i) copy[i] = big_endian ? bytes[size - 1 - i] : bytes[i];
  if (size == sizeof(float)) {
    float f;
    std::memcpy(&f, copy, sizeof f);
    return shortest<double>(f, "%.*g", 9);
  }
  if (size == sizeof(double)) {
    double d;
    std::memcpy(&d, copy, sizeof d);
    return shortest<double>(d, "%.*g", 17);
  }
#if defined(__x86_64__) || defined(__i386__)
  if (size == sizeof(long double) || size == 10 || size == 12) {
    // Cleared first, as a 10-byte value fills only part of it.
    long double l = 0;
    std::memcpy(&l, copy, size < sizeof l ? size : sizeof l);
    return shortest<long double>(l, "%.*Lg", 21);
  }
#endif
  // Other sizes have no value here. The empty text makes Layout::values leave the note empty.
  return "";
}

static std::string scalar(const Type *type, const unsigned char *bytes, uint64_t size,
                          bool big_endian, int bitpos, unsigned bitsize) {
  uint64_t raw;
  unsigned bits;
  // Bit-fields are kept out of this branch: one of up to 64 bits can touch 9 bytes and is still
  // read as a number below.
  if (size > 8 && !bitsize && type->encoding != Encoding::Float &&
      type->encoding != Encoding::None) {
    // Wider than 64 bits: its bytes in hexadecimal, most significant first.
    std::string text = "0x";
    bool leading = true;
    for (uint64_t i = 0; i < size; ++i) {
      unsigned char b = big_endian ? bytes[i] : bytes[size - 1 - i];
      // Leading zero bytes are skipped, except the last byte, so that zero still prints as 0x0.
      // The first byte shown has no padding and the rest have two digits: 01 02 gives 0x102.
      if (leading && b == 0 && i + 1 < size) continue;
      char two[4];
      std::snprintf(two, sizeof two, leading ? "%x" : "%02x", b);
      text += two;
      leading = false;
    }
    return text;
  }
  if (bitsize) {
    // Up to 64 bits from bit bitpos of the first byte: up to 9 bytes.
    uint64_t low = read_unsigned(bytes, size < 8 ? size : 8, big_endian);
    unsigned shift = unsigned(bitpos < 0 ? 0 : bitpos);
    raw = low >> shift;
    // The test of shift matters, since a shift of 0 would make this a shift by 64, which is
    // undefined.
    if (size > 8 && shift) raw |= uint64_t(bytes[8]) << (64 - shift);
    // raw may still hold bits of the next fields above these. The cases below that use raw cut it
    // to bits, here or inside integer.
    bits = bitsize > 64 ? 64 : bitsize;
  } else {
    raw = read_unsigned(bytes, size, big_endian);
    bits = unsigned(size * 8);
  }
  switch (type->encoding) {
    case Encoding::None:
      return "";
    case Encoding::Signed:
      return integer(raw, bits, true);
    case Encoding::Unsigned:
      return integer(raw, bits, false);
    case Encoding::SignedChar:
    case Encoding::UnsignedChar: {
      std::string number = integer(raw, bits, type->encoding == Encoding::SignedChar);
      // Wider character types show just the number, as escaped takes a single byte.
      if (type->size != 1) return number;
      // integer masked its own copy, so raw is cut here again before it is shown as a character.
      if (bits < 64) raw &= (uint64_t(1) << bits) - 1;
      return number + " '" + escaped((unsigned char)(raw & 0xff), '\'') + "'";
    }
    case Encoding::Bool: {
      if (bits < 64) raw &= (((uint64_t)1) << bits) - 1;
      if (raw == 0) return "false";
      if (raw == 1) return "true";
      // A byte that is neither 0 nor 1 is shown as its number, not passed off as true.
      return decimal(raw, false);
    }
    case Encoding::Float:
      return bitsize ? integer(raw, bits, false) : floating(bytes, size, big_endian);
    case Encoding::Pointer: {
      if (bits < 64) raw &= (((uint64_t)1) << bits) - 1;
      char text[40];
      std::snprintf(text, sizeof text, "0x%" PRIx64, uint64_t(raw));
      return text;
    }
    case Encoding::Enum: {
      // Enumerators' values are kept as the enum's underlying type reads them.
      bool is_signed = false;
      // The sign is inferred from the enumerators: one negative value makes the enum signed. A
      // one-byte 0xFF then reads as -1, otherwise as 255.
      for (auto &e : type->enumerators) is_signed = is_signed || e.second < 0;
      std::string number = integer(raw, bits, is_signed);
      int64_t value = is_signed ? int64_t(std::strtoll(number.c_str(), nullptr, 10))
                                : int64_t(std::strtoull(number.c_str(), nullptr, 10));
      // The first enumerator with the value gives the name if several share it. A value with no
      // match, such as flags combined, is shown as a number.
      for (auto &e : type->enumerators)
        if (e.second == value) return e.first;
      return number;
    }
  }
  return "";
}

static bool is_character(const Type *t) {
  return t->kind == Kind::Scalar && t->size == 1 &&
         (t->encoding == Encoding::SignedChar || t->encoding == Encoding::UnsignedChar);
}

// An empty result means there is no value to show. Arrays call this again for each element, so
// nested arrays give nested braces.
std::string value_text(const Type *type, const unsigned char *bytes, uint64_t size,
                       bool big_endian, int bitpos, unsigned bitsize) {
  if (type->kind == Kind::Scalar) return scalar(type, bytes, size, big_endian, bitpos, bitsize);
  if (type->kind != Kind::Array || !type->element || type->count == 0) return "";
  const Type *element = type->element;
  uint64_t step = element->size;
  // Makes sure that the elements lie within the bytes given, since the loops below index by count
  // and not by size.
  if (!step || step * type->count > size) return "";
  if (is_character(element)) {
    // Up to the first NUL when only NULs follow it, as a string.
    uint64_t end = type->count;
    // Counts the bytes up to the last one that is not NUL. a b 0 0 is then shown as "ab", but a 0
    // b 0 has a NUL inside, so the whole array is shown as "a\000b\000" and nothing is hidden.
    uint64_t used = end;
    while (used && bytes[used - 1] == 0) --used;
    bool clean = std::memchr(bytes, 0, used) == nullptr;
    if (clean) end = used;
    std::string text = "\"";
    for (uint64_t i = 0; i < end && i < ELEMENTS; ++i) text += escaped(bytes[i], '"');
    text += "\"";
    // Placed outside the quotes, so that it cannot be taken for part of the string.
    if (end > ELEMENTS) text += "...";
    return text;
  }
  std::string text = "{";
  for (uint64_t i = 0; i < type->count && i < ELEMENTS; ++i) {
    std::string one = value_text(element, bytes + i * step, step, big_endian, -1, 0);
    // One element without a value, such as a struct, leaves the whole array without one instead of
    // showing a list with gaps.
    if (one.empty()) return "";
    if (i) text += ", ";
    text += one;
  }
  if (type->count > ELEMENTS) text += "...";
  return text + "}";
}

}  // namespace scribyte_engine
