/*
 * Formats printf-style text of any length into a string, in a char and a UTF-16 version. Each
 * version tries a zeroed heap buffer and repeats the whole formatting with a larger one until the
 * text fits. The char version relies on vsnprintf; the UTF-16 one has its own small formatter, in
 * which FormatWide parses each specification, PutConversion fetches the argument and WideSink
 * stores and counts the output. The try counter belongs to the thread and is reset by each call.
 */
#include "base/format_string.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

thread_local int t_tries = 0;

// The next buffer size: S grows by a multiplier that rises by one each try
// (1024, 2048, 6144, 24576 ...); false before it would overflow.
bool NextSize(size_t& size, size_t& multiplier, size_t unit) {
  ++multiplier;
  // Dividing instead of multiplying keeps the test itself from overflowing. The unit is the
  // character size, so the byte count of the next buffer fits too.
  if (size > SIZE_MAX / unit / multiplier) return false;
  size *= multiplier;
  return true;
}

// Bounded output for the UTF-16 formatter: keeps at most cap - 1 units,
// counts them all.
class WideSink {
 public:
  WideSink(char16_t* buf, size_t cap) : buf_(buf), cap_(cap) {}
  void Put(char16_t c) {
    // The last unit is kept free for the terminator, but counting goes on, so the caller learns
    // how much room the text needs.
    if (count_ + 1 < cap_) buf_[count_] = c;
    ++count_;
  }
  void Repeat(char16_t c, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(c);
  }
  size_t Finish() {
    // The capacity must be at least 1. Text that was cut gets its terminator in the last unit.
    buf_[count_ < cap_ ? count_ : cap_ - 1] = 0;
    return count_;
  }

 private:
  char16_t* buf_;
  size_t cap_;
  size_t count_ = 0;
};

// One parsed specification: "%-8.3s" gives left, width 8 and precision 3. The count of "l" letters
// decides which integer type is fetched. Precision affects strings only; numbers ignore it.
struct FormatSpec {
  bool left = false;
  bool zero = false;
  size_t width = 0;
  bool hasPrecision = false;
  size_t precision = 0;
  int longs = 0;
};

void PutPadded(WideSink& out, const FormatSpec& fmt, const char16_t* text, size_t len, size_t signLen) {
  const size_t pad = fmt.width > len ? fmt.width - len : 0;
  if (fmt.left) {
    for (size_t i = 0; i < len; ++i) out.Put(text[i]);
    out.Repeat(u' ', pad);
  } else if (fmt.zero) {
    // Zeros go between sign and digits: -42 in width 6 becomes "-00042". Left alignment is tested
    // first, so it overrides the zero flag.
    for (size_t i = 0; i < signLen; ++i) out.Put(text[i]);
    out.Repeat(u'0', pad);
    for (size_t i = signLen; i < len; ++i) out.Put(text[i]);
  } else {
    out.Repeat(u' ', pad);
    for (size_t i = 0; i < len; ++i) out.Put(text[i]);
  }
}

void PutNumber(WideSink& out, const FormatSpec& fmt, uint64_t magnitude, bool negative, unsigned base,
               bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // A 64-bit value has at most 20 decimal digits, so 24 units also hold the sign.
  char16_t text[24];
  char16_t reversed[24];
  size_t n = 0;
  // The digits come out lowest first and are turned round below. The loop runs at least once, so 0
  // prints as "0".
  do {
    reversed[n++] = static_cast<char16_t>(digits[magnitude % base]);
    magnitude /= base;
  } while (magnitude);
  size_t len = 0;
  if (negative) text[len++] = u'-';
  while (n) text[len++] = reversed[--n];
  PutPadded(out, fmt, text, len, negative ? 1 : 0);
}

void PutString(WideSink& out, FormatSpec fmt, const char16_t* s) {
  if (!s) s = u"(null)";
  size_t len = 0;
  while (s[len] && (!fmt.hasPrecision || len < fmt.precision)) ++len;
  // Strings are padded with blanks even if the format asks for zeros, which is why the
  // specification is taken by value.
  fmt.zero = false;
  PutPadded(out, fmt, s, len, 0);
}

// Moves p past the digits. Without any digit the result is 0, so "%.s" has precision 0 and prints
// nothing.
size_t ReadNumber(const char16_t*& p) {
  size_t n = 0;
  while (*p >= u'0' && *p <= u'9') n = n * 10 + static_cast<size_t>(*p++ - u'0');
  return n;
}

void PutConversion(WideSink& out, const FormatSpec& fmt, char16_t conv, va_list& ap) {
  switch (conv) {
    case u'd':
    case u'i': {
      // The type fetched must match the one passed, or this and the following arguments are
      // misread. Short types arrive as int through the default promotions.
      int64_t v = fmt.longs == 2 ? va_arg(ap, long long)
                  : fmt.longs == 1 ? va_arg(ap, long) : va_arg(ap, int);
      // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose magnitude
      // does not fit in int64_t.
      const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      PutNumber(out, fmt, mag, v < 0, 10, false);
      break;
    }
    case u'u':
    case u'x':
    case u'X': {
      uint64_t v = fmt.longs == 2 ? va_arg(ap, unsigned long long)
                   : fmt.longs == 1 ? va_arg(ap, unsigned long) : va_arg(ap, unsigned int);
      PutNumber(out, fmt, v, false, conv == u'u' ? 10 : 16, conv == u'X');
      break;
    }
    case u'c': {
      const char16_t c = static_cast<char16_t>(va_arg(ap, int));
      PutPadded(out, fmt, &c, 1, 0);
      break;
    }
    case u's': PutString(out, fmt, va_arg(ap, const char16_t*)); break;
    default:  // not a conversion we know: written as it stands
      // No argument is consumed here, and flags and width are lost: "%5q" is written as "%q".
      out.Put(u'%');
      if (conv) out.Put(conv);
      break;
  }
}

// vsnprintf for UTF-16: writes at most cap - 1 units and a terminator,
// returns the length the whole text needs.
size_t FormatWide(char16_t* buf, size_t cap, const char16_t* format, va_list ap) {
  WideSink out(buf, cap);
  va_list args;  // a local copy, so that it can be passed on by reference
  va_copy(args, ap);
  for (const char16_t* p = format; *p;) {
    if (*p != u'%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    if (*p == u'%') {
      out.Put(*p++);
      continue;
    }
    FormatSpec fmt;
    for (;; ++p) {
      if (*p == u'-') fmt.left = true;
      else if (*p == u'0') fmt.zero = true;
      else break;
    }
    fmt.width = ReadNumber(p);
    if (*p == u'.') {
      ++p;
      fmt.hasPrecision = true;
      fmt.precision = ReadNumber(p);
    }
    while (*p == u'l' && fmt.longs < 2) {
      ++fmt.longs;
      ++p;
    }
    const char16_t conv = *p;
    // A format ending in the middle of a specification has conv 0; p must then stay on the
    // terminator so that the outer loop ends.
    if (conv) ++p;
    PutConversion(out, fmt, conv, args);
  }
  va_end(args);
  return out.Finish();
}

}  // namespace

int FormatStringTriesForTesting() { return t_tries; }

std::string FormatString(const char* format, ...) {
  t_tries = 0;
  if (!format) return {};
  va_list ap;
  va_start(ap, format);
  std::string result;
  size_t size = 1024;
  size_t multiplier = 1;
  for (;;) {
    ++t_tries;
    char* buf = static_cast<char*>(std::calloc(size, 1));
    // When memory runs out the result is an empty string, the same as for a null format.
    if (!buf) break;
    va_list copy;
    // Formatting uses up the argument list, so each try needs a fresh copy of the untouched
    // original.
    va_copy(copy, ap);
    const int n = std::vsnprintf(buf, size, format, copy);
    va_end(copy);
    // A negative result is an encoding or size error that a larger buffer
    // would not cure.
    const bool done = n < 0 || static_cast<size_t>(n) < size - 1;
    if (done && n >= 0) result = buf;
    std::free(buf);
    // A text of 3000 characters fails at 1024 and 2048 and succeeds at 6144, the third try.
    if (done || !NextSize(size, multiplier, 1)) break;
  }
  va_end(ap);
  return result;
}

std::u16string FormatStringW(const char16_t* format, ...) {
  t_tries = 0;
  if (!format) return {};
  va_list ap;
  va_start(ap, format);
  std::u16string result;
  size_t size = 1024;
  size_t multiplier = 1;
  for (;;) {
    ++t_tries;
    auto* buf = static_cast<char16_t*>(std::calloc(size, sizeof(char16_t)));
    if (!buf) break;
    va_list copy;
    va_copy(copy, ap);
    const size_t n = FormatWide(buf, size, format, copy);
    va_end(copy);
    // FormatWide returns the full length even when it cut the text, so a count below size - 1
    // proves that the buffer holds all of it.
    const bool done = n < size - 1;
    if (done) result = buf;
    std::free(buf);
    if (done || !NextSize(size, multiplier, sizeof(char16_t))) break;
  }
  va_end(ap);
  return result;
}
