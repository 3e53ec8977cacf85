// Byte encodings for text channels: base64 in its two alphabets (RFC 4648 sections 4 and 5) and
// hexadecimal. Every encoder and decoder of the program lives here.
//
// Decoding rule, the same for both base64 alphabets: ASCII blanks (space, tab, CR, LF) are
// skipped, so text wrapped in lines or ending in a newline reads; the padding '=' is optional, but
// where it stands it must complete the last group of four exactly; any other character, a lone
// sixth-bit group, or bits left over after the last byte (a non-canonical ending) is bad input.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace plumaro::encoding {

// Standard alphabet (A-Z a-z 0-9 + /) with padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

// URL- and file-name-safe alphabet (- and _ for + and /). `pad` adds the '=' padding (Fernet
// tokens carry it; cookie values leave it out).
[[nodiscard]] std::string base64url_encode(std::string_view bytes, bool pad);
[[nodiscard]] Result<std::string> base64url_decode(std::string_view text);

// Lower-case hexadecimal, two digits a byte.
[[nodiscard]] std::string hex_encode(std::string_view bytes);
// Either case; an odd number of digits or any other character is bad input.
[[nodiscard]] Result<std::string> hex_decode(std::string_view text);

}  // namespace plumaro::encoding
