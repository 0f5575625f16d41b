// The lenient JSON reader and the two small writers.
#include "online/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

namespace zknet::json {

// A missing name, or a value that isn't an object, gives one shared default Value, so the result
// is always a valid reference. A found member is not copied: the reference lasts as long as the
// member does.
const Value& Value::get(const std::string& key) const
{
    static const Value null_value;
    if (type == 5) {
        auto it = members.find(key);
        if (it != members.end())
            return it->second;
    }
    return null_value;
}

void Reader::skip_space()
{
    while (at < end && (*at == 9 || *at == 10 || *at == 13 || *at == 32))
        ++at;
}

// Moves past the word on a full match and otherwise leaves the position alone, so value() can try
// one word after another. What follows the word isn't checked here.
bool Reader::literal(const char* word)
{
    size_t n = std::strlen(word);
    if (size_t(end - at) < n || std::memcmp(at, word, n) != 0)
        return false;
    at += n;
    return true;
}

// Reads a quoted string, appending to out without clearing it; on failure out keeps what was read
// so far. Raw bytes, control characters and UTF-8 included, pass through unchanged.
bool Reader::string(std::string& out)
{
    if (at >= end || *at != '"')
        return false;
    ++at;
    while (at < end && *at != '"') {
        unsigned char c = *at++;
        if (c != '\\') {
            out.push_back(char(c));
            continue;
        }
        if (at >= end)
            return false;
        c = *at++;
        switch (c) {
        case 'b': out.push_back(8); break;
        case 'f': out.push_back(12); break;
        case 'n': out.push_back(10); break;
        case 'r': out.push_back(13); break;
        case 't': out.push_back(9); break;
        case 'u': {
            if (end - at < 4)
                return false;
            // sscanf's "%4x" on exactly these four bytes, whatever it takes of them.
            char four[5] = {char(at[0]), char(at[1]), char(at[2]), char(at[3]), 0};
            unsigned code = 0;
            if (std::sscanf(four, "%4x", &code) != 1 || code == 0)
                return false;
            // Only ASCII survives; surrogate halves and the rest become "?".
            out.push_back(code < 128 ? char(code) : '?');
            at += 4;
            break;
        }
        // Quote, slash and backslash stand for themselves; an unknown escape merely loses its
        // backslash.
        default: out.push_back(char(c)); break;
        }
    }
    if (at >= end)
        return false;
    ++at;
    return true;
}

namespace {

bool number_byte(unsigned char c)
{
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 'E' || c == 'e';
}

// strtod in the "C" locale on a copy of the run, so the decimal point is "."
// whatever locale the program runs in.
double c_strtod(const char* text, char** stop)
{
    // Made once, on the first call, and kept for the life of the program.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(text, stop, c_locale);
}

// Undoes the count on every way out of value(), so depth measures nesting and not the number of
// values read.
struct DepthGuard {
    int32_t& depth;
    explicit DepthGuard(int32_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

// Reads one value at the current position and recurses for members and items. Types are 0 null, 1
// boolean, 2 number, 3 string, 4 array, 5 object. On success the position is just past the value;
// on failure out may be partly filled.
bool Reader::value(Value& out)
{
    DepthGuard guard(depth);
    if (depth > MAX_DEPTH)
        return false;
    skip_space();
    if (at >= end)
        return false;
    unsigned char c = *at;
    if (c == '{') {
        out.type = 5;
        ++at;
        skip_space();
        // An empty object is accepted here alone. After a comma the loop insists on another name,
        // so {"a":1,} fails.
        if (at < end && *at == '}') {
            ++at;
            return true;
        }
        for (;;) {
            skip_space();
            std::string key;
            if (!string(key))
                return false;
            skip_space();
            if (at >= end || *at != ':')
                return false;
            ++at;
            // A repeated name reads into the member already there.
            if (!value(out.members[key]))
                return false;
            skip_space();
            if (at >= end)
                return false;
            if (*at == ',') {
                ++at;
                continue;
            }
            if (*at != '}')
                return false;
            ++at;
            return true;
        }
    }
    if (c == '[') {
        out.type = 4;
        ++at;
        skip_space();
        if (at < end && *at == ']') {
            ++at;
            return true;
        }
        for (;;) {
            // The item is read in place. Recursion adds to the item's own lists, not to this one,
            // so the reference stays good.
            out.items.emplace_back();
            if (!value(out.items.back()))
                return false;
            skip_space();
            if (at >= end)
                return false;
            if (*at == ',') {
                ++at;
                continue;
            }
            if (*at != ']')
                return false;
            ++at;
            return true;
        }
    }
    if (c == '"') {
        out.type = 3;
        return string(out.text);
    }
    if (literal("true")) {
        out.type = 1;
        out.boolean = true;
        return true;
    }
    if (literal("false")) {
        out.type = 1;
        out.boolean = false;
        return true;
    }
    if (literal("null")) {
        out.type = 0;
        return true;
    }
    char run[33];
    size_t n = 0;
    // At most 32 bytes, leaving room for the terminator. Letters other than E and e end the run,
    // so "nan", "inf" and hex never reach strtod.
    while (n < 32 && at + n < end && number_byte(at[n])) {
        run[n] = char(at[n]);
        ++n;
    }
    if (n == 0)
        return false;
    run[n] = 0;
    char* stop = nullptr;
    double v = c_strtod(run, &stop);
    // Refuses a run that is no number, such as "-", and one that overflows, such as 1e999.
    if (stop == run || !std::isfinite(v))
        return false;
    out.type = 2;
    out.number = v;
    // Advances by what strtod used, not by the whole run: "1-2" gives 1 and leaves "-2", which an
    // enclosing array or object then refuses.
    at += stop - run;
    return true;
}

// Clears value first, so nothing from an earlier parse remains. Text after the first complete
// value is not looked at.
bool parse(const char* text, size_t length, Value& value)
{
    value = Value();
    Reader reader{reinterpret_cast<const unsigned char*>(text), reinterpret_cast<const unsigned char*>(text) + length};
    return reader.value(value);
}

// Items that aren't strings are skipped, so positions may differ from the array's; anything but an
// array gives an empty list.
std::vector<std::string> strings(const Value& value)
{
    std::vector<std::string> out;
    if (value.type == 4) {
        for (const Value& item : value.items) {
            if (item.type == 3)
                out.push_back(item.text);
        }
    }
    return out;
}

std::string quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c < 32) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out.push_back(char(c));
        }
    }
    out.push_back('"');
    return out;
}

std::string array(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i)
            out.push_back(',');
        out += quote(texts[i]);
    }
    out.push_back(']');
    return out;
}

} // namespace zknet::json
