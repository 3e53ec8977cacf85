/*
 * Turns bytes into base64 or hexadecimal text and back. Both base64 encoders share one OpenSSL
 * call that writes the standard alphabet, and the URL form then swaps two symbols. Both decoders
 * share one strict table walk and differ only in the table passed in. Bad input comes back as a
 * failed Result, and the only shared state is constant.
 */
#include "common/encoding.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace plumaro::encoding {

namespace {
constexpr std::string_view kStd =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Table = std::array<int8_t, 256>;

// Inverts an alphabet: the index is a character's byte value, the entry its six-bit value, or -1
// outside the alphabet. '-' gives 62 in the URL table and -1 in the standard one.
constexpr Table table_of(std::string_view alphabet) {
  Table t{};
  for (auto& v : t) v = -1;
  for (size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = int8_t(i);
  return t;
}
constexpr Table kStdTable = table_of(kStd);
constexpr Table kUrlTable = table_of(kUrl);

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// OpenSSL's block decoder would take padding for zero bytes and accept non-canonical endings, so
// decoding stays a table walk; encoding goes through OpenSSL.
Result<std::string> decode(std::string_view text, const Table& table) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int bits = 0;
  size_t symbols = 0, pads = 0;
  for (char c : text) {
    if (blank(c)) continue;
    if (c == '=') {
      ++pads;
      continue;
    }
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0 || pads > 0) return fail("not base64");
    // Old bits fall off the top of the unsigned accumulator harmlessly; only the lowest `bits` of
    // it still count.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      // "Zm8" is 25, 38, 60: the second symbol makes 12 bits, giving 0x66 with 4 left, and the
      // third makes 10, giving 0x6F with 2 left.
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // A single symbol in the last group carries six bits, too few for a byte.
  if (symbols % 4 == 1) return fail("not base64");
  if (pads != 0 && (symbols + pads) % 4 != 0) return fail("not base64");
  // "Zm9v====" has 4 + 4 characters and passes the multiple-of-four test, so the count of pads
  // needs its own limit.
  if (pads > 2) return fail("not base64");
  if ((acc & ((1u << bits) - 1)) != 0) return fail("not base64");
  return out;
}

std::string encode(std::string_view bytes) {
  // The extra byte holds the NUL that EVP_EncodeBlock writes after the text; its return value
  // leaves that out, so the resize below drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes); }

Result<std::string> base64_decode(std::string_view text) { return decode(text, kStdTable); }

std::string base64url_encode(std::string_view bytes, bool pad) {
  std::string out = encode(bytes);
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  if (!pad) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

Result<std::string> base64url_decode(std::string_view text) { return decode(text, kUrlTable); }

std::string hex_encode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

Result<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return fail("not hexadecimal: odd number of digits");
  std::string out;
  out.reserve(text.size() / 2);
  // The even length checked above keeps text[i + 1] in range.
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return fail("not hexadecimal");
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace plumaro::encoding
