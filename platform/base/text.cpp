// The text service: UTF-8 <-> UTF-16, the platform's wsprintfW, and texts
// made safe to write to a terminal.
//
// The program's 8-bit texts are UTF-8 on this host, so the run-time
// library's multibyte conversions become a UTF-8 codec (the layer's one
// codec, platform/utf.h), not the C library's, because the C library's wide characters are
// 32 bits and depend on the locale, while the platform's are UTF-16 units and
// must not. The codec is lossless for any bytes, because Linux file names
// are bytes and need not be UTF-8: a byte that is not part of a well-formed
// UTF-8 character becomes the lone surrogate U+DC00 + byte (U+DC80 to
// U+DCFF; such a byte is never below 0x80), and that unit alone converts
// back to the byte, so a name read from the disk or the command line opens
// the same file after the round trip. Any other unpaired surrogate of UTF-16
// (it never comes from a conversion) becomes U+FFFD. Where a text is shown
// rather than used, every lone surrogate is U+FFFD (ToDisplayUtf8). Because
// a UTF-8 character of n bytes never needs more than n UTF-16 units, and a
// stray byte one, one unit per byte is always room enough, which is what the
// program's buffers rely on. Nothing here allocates except the host::
// helpers that return strings; the terminal writers write through a small
// buffer, since the out-of-memory box goes through them.
#include "platform/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/utf.h"

namespace {

using host::utf::IsByteEscape;
using host::utf::IsSurrogate;
using host::utf::kReplacement;

// One character and the bytes or units it took: a byte that is not UTF-8
// decodes as its escape unit, a lone surrogate of UTF-16 as itself.
struct Decoded {
  char32_t code;
  std::size_t length;
};

Decoded DecodeUtf8(const unsigned char* bytes, std::size_t size) {
  host::utf::Utf8Char c = host::utf::DecodeUtf8(bytes, size);
  return {c.valid ? c.code : host::utf::ByteEscape(bytes[0]), c.length};
}

Decoded DecodeUtf16(const WCHAR* text, std::size_t size) {
  host::utf::Utf16Char c = host::utf::DecodeUtf16(text, size);
  return {c.code, c.length};
}

std::size_t Utf16Units(char32_t code) { return host::utf::Utf16Length(code); }
void PutUtf16(char32_t code, WCHAR* out) { host::utf::EncodeUtf16(code, out); }

// What an unpaired surrogate becomes in UTF-8: the byte it stands for, or
// U+FFFD. Shown texts always take U+FFFD.
enum class Surrogates { kBytes, kReplaced };

char32_t Resolve(char32_t code, Surrogates surrogates) {
  if (!IsSurrogate(code)) return code;
  return surrogates == Surrogates::kBytes && IsByteEscape(code) ? code : kReplacement;
}

std::size_t Utf8Bytes(char32_t code) { return IsByteEscape(code) ? 1 : host::utf::Utf8Length(code); }

void PutUtf8(char32_t code, char* out) {
  if (IsByteEscape(code)) {
    out[0] = static_cast<char>(host::utf::EscapedByte(code));
  } else {
    host::utf::EncodeUtf8(code, out);
  }
}

// UTF-8 bytes -> UTF-16 units. With dst null counts the units of the whole
// input; otherwise writes whole characters while they fit in count units.
std::size_t Utf8ToUtf16(const char* src, std::size_t size, WCHAR* dst, std::size_t count) {
  auto bytes = reinterpret_cast<const unsigned char*>(src);
  std::size_t units = 0;
  for (std::size_t i = 0; i < size;) {
    Decoded d = DecodeUtf8(bytes + i, size - i);
    std::size_t n = Utf16Units(d.code);
    if (dst) {
      if (units + n > count) break;
      PutUtf16(d.code, dst + units);
    }
    units += n;
    i += d.length;
  }
  return units;
}

// UTF-16 units -> UTF-8 bytes, the same way round.
std::size_t Utf16ToUtf8(const WCHAR* src, std::size_t size, char* dst, std::size_t count,
                        Surrogates surrogates = Surrogates::kBytes) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < size;) {
    Decoded d = DecodeUtf16(src + i, size - i);
    char32_t code = Resolve(d.code, surrogates);
    std::size_t n = Utf8Bytes(code);
    if (dst) {
      if (bytes + n > count) break;
      PutUtf8(code, dst + bytes);
    }
    bytes += n;
    i += d.length;
  }
  return bytes;
}

// ---- wsprintfW -----------------------------------------------------------

constexpr std::size_t kFormatLimit = 1024;  // units, the terminator included

// Output bounded by the platform's limit; what does not fit is dropped.
class FormatSink {
 public:
  explicit FormatSink(WCHAR* buffer) : buffer_(buffer) {}
  void Put(WCHAR c) {
    if (length_ + 1 < kFormatLimit) buffer_[length_++] = c;
  }
  void Repeat(WCHAR c, int times) {
    for (int i = 0; i < times; ++i) Put(c);
  }
  int Finish() {
    buffer_[length_] = 0;
    return static_cast<int>(length_);
  }

 private:
  WCHAR* buffer_;
  std::size_t length_ = 0;
};

// Digits of value in base 10 or 16 into digits (reversed); returns the count.
int ToDigits(unsigned long long value, unsigned base, bool upper, char* digits) {
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int n = 0;
  do {
    digits[n++] = alphabet[value % base];
    value /= base;
  } while (value != 0);
  return n;
}

struct FieldFormat {
  bool leftAlign = false;
  bool zeroPad = false;
  int width = 0;
};

void PutNumber(FormatSink& out, const FieldFormat& field, bool negative, unsigned long long magnitude,
               unsigned base, bool upper) {
  char digits[24];
  int n = ToDigits(magnitude, base, upper, digits);
  int length = n + (negative ? 1 : 0);
  int pad = field.width > length ? field.width - length : 0;
  if (!field.leftAlign && !field.zeroPad) out.Repeat(u' ', pad);
  if (negative) out.Put(u'-');
  if (!field.leftAlign && field.zeroPad) out.Repeat(u'0', pad);
  while (n > 0) out.Put(static_cast<WCHAR>(digits[--n]));
  if (field.leftAlign) out.Repeat(u' ', pad);
}

void PutText(FormatSink& out, const FieldFormat& field, const WCHAR* text) {
  if (!text) text = u"(null)";
  int length = static_cast<int>(host::WideLength(text));
  int pad = field.width > length ? field.width - length : 0;
  if (!field.leftAlign) out.Repeat(u' ', pad);
  for (const WCHAR* p = text; *p; ++p) out.Put(*p);
  if (field.leftAlign) out.Repeat(u' ', pad);
}

// ---- Texts for a terminal ------------------------------------------------

// Writes code (a character, or the escape unit of a byte that is not UTF-8)
// as a terminal may show it, through put(bytes, count). Line breaks stay:
// they are the lines of a box's text. Every other control character, C1
// included, and every stray byte is spelled out, so that no escape sequence
// from a file name or a script reaches the terminal; the backslash is
// doubled so that the spelling cannot be forged.
template <typename Put>
void PutForTerminal(char32_t code, Put&& put) {
  static const char kHex[] = "0123456789abcdef";
  char out[8];
  auto spell = [&](char letter, char32_t value, int digits) {
    out[0] = '\\';
    out[1] = letter;
    for (int k = 0; k < digits; ++k) out[2 + k] = kHex[(value >> (4 * (digits - 1 - k))) & 0xF];
    put(out, static_cast<std::size_t>(2 + digits));
  };
  if (IsByteEscape(code)) return spell('x', host::utf::EscapedByte(code), 2);
  switch (code) {
    case '\n': return put("\n", 1);
    case '\\': return put("\\\\", 2);
    case '\t': return put("\\t", 2);
    case '\r': return put("\\r", 2);
    default: break;
  }
  if (code < 0x20 || code == 0x7F) return spell('x', code, 2);
  if (code >= 0x80 && code <= 0x9F) return spell('u', code, 4);
  if (IsSurrogate(code)) code = kReplacement;
  PutUtf8(code, out);
  put(out, Utf8Bytes(code));
}

// The standard stream's writer through a buffer on the stack.
class TerminalSink {
 public:
  explicit TerminalSink(std::FILE* out) : out_(out) {}
  ~TerminalSink() { Flush(); }
  void operator()(const char* bytes, std::size_t count) {
    if (length_ + count > sizeof buffer_) Flush();
    std::memcpy(buffer_ + length_, bytes, count);
    length_ += count;
  }

 private:
  void Flush() {
    if (length_ > 0) std::fwrite(buffer_, 1, length_, out_);
    length_ = 0;
  }
  std::FILE* out_;
  char buffer_[256];
  std::size_t length_ = 0;
};

template <typename Put>
void Utf8ForTerminal(std::string_view text, Put&& put) {
  auto bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = DecodeUtf8(bytes + i, text.size() - i);
    PutForTerminal(d.code, put);
    i += d.length;
  }
}

}  // namespace

std::size_t mbstowcs(WCHAR* dst, const char* src, std::size_t count) {
  if (!src) return static_cast<std::size_t>(-1);
  std::size_t units = Utf8ToUtf16(src, std::strlen(src), dst, count);
  if (dst && units < count) dst[units] = 0;
  return units;
}

std::size_t wcstombs(char* dst, const WCHAR* src, std::size_t count) {
  if (!src) return static_cast<std::size_t>(-1);
  std::size_t bytes = Utf16ToUtf8(src, host::WideLength(src), dst, count);
  if (dst && bytes < count) dst[bytes] = 0;
  return bytes;
}

// The forms: %[-][0][width][l|h](s|c|d|i|u|x|X) and %%. 'l' is the device's
// long, which is 32 bits wide, so its argument is read as an int. A form not
// in the list is copied as it stands.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...) {
  FormatSink out(buffer);
  if (!format) return out.Finish();
  va_list args;
  va_start(args, format);
  for (const WCHAR* p = format; *p; ++p) {
    if (*p != u'%') {
      out.Put(*p);
      continue;
    }
    const WCHAR* formStart = p;
    ++p;
    FieldFormat field;
    for (;; ++p) {
      if (*p == u'-') {
        field.leftAlign = true;
      } else if (*p == u'0') {
        field.zeroPad = true;
      } else {
        break;
      }
    }
    while (*p >= u'0' && *p <= u'9') {
      if (field.width < static_cast<int>(kFormatLimit)) field.width = field.width * 10 + (*p - u'0');
      ++p;
    }
    bool isShort = false;
    if (*p == u'l') {
      ++p;
    } else if (*p == u'h') {
      isShort = true;
      ++p;
    }
    switch (*p) {
      case u'%':
        out.Put(u'%');
        break;
      case u's':
        PutText(out, field, va_arg(args, const WCHAR*));
        break;
      case u'c': {
        WCHAR one[2] = {static_cast<WCHAR>(va_arg(args, int)), 0};
        PutText(out, field, one);
        break;
      }
      case u'd':
      case u'i': {
        int value = va_arg(args, int);
        if (isShort) value = static_cast<short>(value);
        bool negative = value < 0;
        unsigned long long magnitude =
            negative ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(value))
                     : static_cast<unsigned long long>(value);
        PutNumber(out, field, negative, magnitude, 10, false);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        unsigned value = va_arg(args, unsigned);
        if (isShort) value = static_cast<unsigned short>(value);
        PutNumber(out, field, false, value, *p == u'u' ? 10 : 16, *p == u'X');
        break;
      }
      default:
        // Not a form of ours: copy what was read, and stop at the end.
        for (const WCHAR* q = formStart; q < p; ++q) out.Put(*q);
        if (*p == 0) {
          va_end(args);
          return out.Finish();
        }
        out.Put(*p);
        break;
    }
  }
  va_end(args);
  return out.Finish();
}

namespace host {

std::size_t WideLength(const WCHAR* text) {
  if (!text) return 0;
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

std::string ToUtf8(const WCHAR* text) { return ToUtf8(std::u16string_view(text ? text : u"")); }

std::string ToUtf8(std::u16string_view text) {
  std::string out(Utf16ToUtf8(text.data(), text.size(), nullptr, 0), '\0');
  Utf16ToUtf8(text.data(), text.size(), out.data(), out.size());
  return out;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out(Utf8ToUtf16(text.data(), text.size(), nullptr, 0), u'\0');
  Utf8ToUtf16(text.data(), text.size(), out.data(), out.size());
  return out;
}

std::string ToDisplayUtf8(std::u16string_view text) {
  std::string out(Utf16ToUtf8(text.data(), text.size(), nullptr, 0, Surrogates::kReplaced), '\0');
  Utf16ToUtf8(text.data(), text.size(), out.data(), out.size(), Surrogates::kReplaced);
  return out;
}

std::string EscapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Utf8ForTerminal(text, [&](const char* bytes, std::size_t count) { out.append(bytes, count); });
  return out;
}

void WriteForTerminal(std::FILE* out, std::string_view text) {
  TerminalSink sink(out);
  Utf8ForTerminal(text, sink);
}

void WriteForTerminal(std::FILE* out, const WCHAR* text) {
  TerminalSink sink(out);
  std::size_t size = WideLength(text);
  for (std::size_t i = 0; i < size;) {
    Decoded d = DecodeUtf16(text + i, size - i);
    PutForTerminal(IsSurrogate(d.code) ? kReplacement : d.code, sink);
    i += d.length;
  }
}

}  // namespace host
