// UTF-8 decoding with replacement of ill-formed bytes.
#include "platform/rml/utf8.h"

namespace Rml::utf8 {

char32_t next(const String& s, size_t& pos)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // `pos` must be below the size on entry, as the loop in repaired() ensures.
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. Anything lower is overlong: C0 80 decodes to
    // 0, below 0x80.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        // A continuation byte with no lead (80 to BF), or F8 and above.
        ++pos;
        return kReplacement;
    }
    if (pos + len > s.size()) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is given up, so the byte that broke the sequence is decoded by
            // itself next: E2 41 gives U+FFFD, then 'A'.
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

// U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
void append(String& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

String repaired(const String& s)
{
    String out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        size_t start = pos;
        char32_t c = next(s, pos);
        // next() returns U+FFFD for a bad byte and for a real U+FFFD alike; the real one spans
        // three bytes, EF BF BD.
        if (c == kReplacement && !(pos - start == 3 && s.compare(start, 3, "\xEF\xBF\xBD") == 0))
            append(out, kReplacement);
        else
            out.append(s, start, pos - start);
    }
    return out;
}

} // namespace Rml::utf8
