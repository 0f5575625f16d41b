// The test lobby's random keys and room codes.
#pragma once

#include <functional>
#include <random>
#include <string>

namespace zktest {

inline constexpr char CODE_LETTERS[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

// Lower-case hexadecimal digits.
inline std::string random_hex(std::mt19937_64& random, size_t digits)
{
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < digits; ++i)
        out += d[random() % 16];
    return out;
}

// Six code letters that `taken` does not hold.
inline std::string random_code(std::mt19937_64& random, const std::function<bool(const std::string&)>& taken)
{
    for (;;) {
        std::string c;
        for (int i = 0; i < 6; ++i)
            c += CODE_LETTERS[random() % (sizeof CODE_LETTERS - 1)];
        if (!taken(c))
            return c;
    }
}

} // namespace zktest
