/*
 * Decodes the one UTF-8 character at the front of a byte view. The lead byte picks the length, the
 * payload bits it keeps and the allowed range of the second byte. Each continuation byte then adds
 * six bits.
 */
#include "utf8.h"

namespace zib::platform {

Decoded DecodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t ch = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return {Decoded::Complete, 1, lead};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0Fu;
    // E0 needs a second byte of at least A0, which rejects overlong forms, and ED allows at most
    // 9F, which rejects surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Decoded::Invalid, 1, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {Decoded::Incomplete, 0, 0};
    const auto b = static_cast<unsigned char>(bytes[i]);
    const unsigned char from = i == 1 ? low : 0x80, to = i == 1 ? high : 0xBF;
    if (b < from || b > to) return {Decoded::Invalid, 1, 0};
    // For E2 82 AC, ch starts at 2, becomes (2<<6)|2 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
    ch = (ch << 6) | (b & 0x3Fu);
  }
  return {Decoded::Complete, length, ch};
}

}  // namespace zib::platform
