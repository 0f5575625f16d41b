// JSON values: the lobby's answers are read into one value type; request
// bodies are written as text with quote and array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zknet::json {

// Every field is present whatever the kind; only the one the kind names
// means anything. Callers test `type` before they read a field.
struct Value {
    int32_t type = 0;  // 0 null, 1 bool, 2 number, 3 string, 4 array, 5 object
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    // The member named key of an object, else a shared null value; never
    // inserts, so lookups chain through missing members.
    const Value& get(const std::string& key) const;
};

// The reader's cursor. Nesting deeper than 32 values fails rather than
// running the stack out on hostile input.
struct Reader {
    static constexpr int32_t MAX_DEPTH = 32;

    const unsigned char* at;
    const unsigned char* end;
    int32_t depth = 0;

    bool literal(const char* word);
    bool string(std::string& out);
    bool value(Value& out);
    void skip_space();
};

// Reads one value from the bytes; what follows it is not looked at. The
// value is reset first and is only meaningful when this returns true.
bool parse(const char* text, size_t length, Value& value);
inline bool parse(const std::string& text, Value& value) { return parse(text.data(), text.size(), value); }

// The texts of an array's string elements, in order; nothing for any other value.
std::vector<std::string> strings(const Value& value);
// The text as a JSON string literal: quote and backslash escaped, bytes
// below 32 as \u00XX, everything else as it is.
std::string quote(const std::string& text);
// ["a","b"] with no spaces; [] for none.
std::string array(const std::vector<std::string>& texts);

} // namespace zknet::json
