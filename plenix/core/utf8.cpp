/*
 * Validates UTF-8 by walking the string one encoded character at a time. It throws
 * UnicodeDecodeError at the first bad sequence, with a message naming the lead byte and its
 * offset.
 */
#include "plenix/core/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

#include "plenix/core/errors.hpp"

namespace plenix {
namespace {

[[noreturn]] void fail(std::string_view text, std::size_t position, const char* reason) {
  char byte[8];
  // Every caller passes the start offset of the sequence, so the reported byte is the lead byte,
  // even when a continuation byte failed.
  std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(text[position])));
  throw UnicodeDecodeError(std::string("'utf-8' codec can't decode byte ") + byte + " in position " +
                           std::to_string(position) + ": " + reason);
}

}  // namespace

void check_utf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Length and allowed range of the second byte (excludes overlong forms, surrogates
    // and code points above U+10FFFF).
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 fall through to the invalid branch, because they could only start overlong
    // two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // After E0 the second byte must be A0 or higher, ruling out overlong forms. After ED it may
      // be at most 9F, ruling out surrogates.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // After F0 the second byte must be 90 or higher, ruling out overlong forms. After F4 it may
      // be at most 8F, so nothing exceeds U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      fail(text, i, "invalid start byte");
    }
    for (std::size_t k = 1; k < length; ++k) {
      // A truncated sequence is reported here before any byte past the end is read.
      if (i + k >= text.size()) fail(text, i, "unexpected end of data");
      const std::uint8_t b = byte(i + k);
      const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
      if (!ok) fail(text, i, "invalid continuation byte");
    }
    i += length;
  }
}

}  // namespace plenix
