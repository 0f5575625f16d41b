// UTF-8 decoding that tolerates bad bytes, and repair of byte strings into valid UTF-8.
#pragma once

#include "platform/rml/types.h"

namespace Rml::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at `pos` and moves `pos` past it. A byte that does
// not start a well-formed sequence (overlong, surrogate, beyond U+10FFFF or
// cut short) gives U+FFFD and advances by one byte.
char32_t next(const String& s, size_t& pos);

void append(String& out, char32_t c);

// The text with every ill-formed byte replaced by U+FFFD.
String repaired(const String& s);

} // namespace Rml::utf8
