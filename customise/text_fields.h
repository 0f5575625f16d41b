// Readers for the numbers in the profile files' values: a cursor over a
// value that never runs past its end.
#pragma once

#include <cstdint>
#include <string>

namespace profile_text {

struct Cursor {
    const char* p;
    const char* end;

    explicit Cursor(const std::string& text) : p(text.data()), end(text.data() + text.size()) {}
    Cursor(const char* begin, const char* finish) : p(begin), end(finish) {}

    bool at_end() const { return p >= end; }
    void skip_blanks()
    {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    }
    // A decimal number with an optional sign after optional blanks, kept
    // within the range of a 32-bit int; false (cursor unmoved) without digits.
    bool number(long long& value)
    {
        const char* q = p;
        while (q < end && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r' || *q == '\v' || *q == '\f'))
            ++q;
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-'))
            negative = *q++ == '-';
        if (q >= end || *q < '0' || *q > '9')
            return false;
        long long v = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            if (v < 10000000000LL)
                v = v * 10 + (*q - '0');
            ++q;
        }
        if (v > 2147483647LL)
            v = negative ? 2147483648LL : 2147483647LL;
        value = negative ? -v : v;
        p = q;
        return true;
    }
    // Up to `most` hexadecimal digits; returns how many were read.
    int hex(uint32_t& value, int most)
    {
        int count = 0;
        uint32_t v = 0;
        while (p < end && count < most) {
            char c = *p;
            int d = c >= '0' && c <= '9' ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                break;
            v = v << 4 | static_cast<uint32_t>(d);
            ++p;
            ++count;
        }
        value = v;
        return count;
    }
};

inline long long clamp(long long v, long long lo, long long hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// A number's leading value as C's atoi would take it, 0 without one.
inline long long leading_number(const std::string& text)
{
    Cursor c(text);
    long long v = 0;
    return c.number(v) ? v : 0;
}

// Fighter and slot (or profile and fighter) taken as unsigned numbers.
inline bool below(long long v, long long limit)
{
    return static_cast<unsigned long long>(static_cast<uint32_t>(v)) < static_cast<unsigned long long>(limit);
}

} // namespace profile_text
